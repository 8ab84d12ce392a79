// The memory of parsed core::html documents, for processes that tune it.
// Kept beside html.h, not in it, so that code that only parses does not
// depend on it.
#pragma once

#include <cstddef>

namespace core::html {

// How many bytes of freed documents' memory stay with their pages for the
// next documents (32 MiB unless set); past it, freed trees give their pages
// back to the system. For a process that parses many pages side by side,
// where the trees held together exceed the default and the next trees
// would touch their memory afresh. Takes effect for documents freed after.
void keep_free_tree_memory(size_t bytes);
// Gives the pages of every kept block of freed documents back to the system
// now (the addresses stay for the next documents): for a process that lets
// a very large tree go while it goes on with other work that would not
// reuse them.
void give_back_free_tree_memory();

}  // namespace core::html
