// TEMPORARY until core::http lands: no network client yet.
#include "vekra_robots/http_client.h"

namespace vekra_robots {

namespace {
class NoClient : public Client {
 public:
  Reply get(const std::string&, const HeaderList&) override {
    throw RequestFailed("RequestError", "no HTTP client in this build");
  }
};
}  // namespace

std::unique_ptr<Client> make_http_client(double) { return std::make_unique<NoClient>(); }

}  // namespace vekra_robots
