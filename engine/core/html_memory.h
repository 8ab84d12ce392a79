// The memory of parsed core::html documents, for processes that tune it.
// Kept beside html.h, not in it, so that code that only parses does not
// depend on it.
#pragma once

#include <cstddef>

namespace core::html {

class Document;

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

// The most memory one HTML document's tree may take (256 MiB unless set).
// A page of millions of small elements would take dozens of times its
// bytes; once its tree has taken this much, the parse makes no further
// element, comment or script text, and the characters of the rest of the
// page are added, as one text, to the element that was open there
// (cut_at_bound). Takes effect for documents parsed after.
void bound_tree_memory(size_t bytes);
size_t tree_memory_bound();

class Document;
// Whether doc's tree reached that bound while parsed: past that point the
// page is in the tree as text alone, without its elements.
bool cut_at_bound(const Document& doc);

// The most levels of elements an HTML document's tree holds, the document
// element being the first. An element opened deeper (unclosed tags, as
// broken generators write them) goes into the element at the last level
// but one, after its earlier content, as browsers' parsers place it: the
// work of walks that look up or down the tree stays bounded by the page's
// size times this depth.
inline constexpr size_t MAX_DEPTH = 512;
// Whether doc's parse placed elements that way.
bool depth_capped(const Document& doc);

}  // namespace core::html
