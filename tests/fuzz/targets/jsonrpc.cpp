// The agent server's JSON-RPC frames: each line read as one message.
#include "core/jsonrpc.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  fuzz::guarded([&] {
    core::jsonrpc::Message m = core::jsonrpc::parse(text);
    if (m.kind == core::jsonrpc::Message::Kind::Fault)
      fuzz::check(m.fault_code != 0, "a fault without a code to answer with");
  });
  return 0;
}
