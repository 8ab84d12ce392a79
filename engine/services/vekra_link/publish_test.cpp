// Publishing, updating, listing and taking off share links against the
// loopback share-service stand-in; every link is opened independently by
// python3-cryptography (testdata/open_share.py).
#include <gtest/gtest.h>

#include <set>

#include "core/digest.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "tests/support/share_service.h"
#include "vekra_link/test_fixture.h"
#include "vekra_link/vekra_link.h"
#include "vekra_pack/vekra_pack.h"

namespace {

using core::Json;
using vekra_link_test::Folders;
using vekra_link_test::message_of;
namespace fs = std::filesystem;

// The sentence counts the size in decimal megabytes but the limit in units of 1,048,576 bytes:
// 199,229,441 bytes reads as 199 and the limit 199,229,440 as 190. Changing either divisor changes
// what people read.
TEST(LinkParts, LimitsAndTheirSentences) {
  struct Case {
    int64_t size, limit;
    std::string mb, limit_mb;
  } cases[] = {
      {199229441, 199229440, "199", "190"},
      {83886081, 83886080, "84", "80"},
      {1500000000, 199229440, "1,500", "190"},
      {199500000, 199229440, "200", "190"},  // a half goes to the even neighbour
  };
  for (const auto& c : cases)
    EXPECT_EQ(vekra_link::part_too_big(c.size, c.limit),
              "One part of this link is " + c.mb + " MB, past the " + c.limit_mb +
                  " MB a part may hold: share fewer crawls of that property.");
  // Pieces are filled to the full size and the remainder goes last: 400,000,000 less two pieces of
  // 157,286,400 leaves 85,427,200. An exact multiple adds no empty piece, so 2,000 in pieces of
  // 1,000 gives two and 2,001 gives a third of one byte.
  struct Cut {
    int64_t total, piece;
    std::vector<int64_t> want;
  } cuts[] = {
      {400000000, 157286400, {157286400, 157286400, 85427200}},
      {28, 157286400, {28}},  // an empty file's locked form
      {2000, 1000, {1000, 1000}},
      {2001, 1000, {1000, 1000, 1}},
  };
  for (const auto& c : cuts) EXPECT_EQ(vekra_link::piece_sizes(c.total, c.piece), c.want) << c.total;
}

// Folders with a share service on loopback and a direct token.
struct Shared : Folders {
  vekra_test::ShareService service;
  // Read through the settings.mirror.env callback at each lookup, so a test can change or erase a
  // variable after construction and the next call sees it.
  std::map<std::string, std::string> env;
  // Progress lines in the order publish reported them, from every publish made through this
  // fixture.
  std::vector<std::string> lines;
  vekra_link::Services sv;

  // The small default piece lets a file of a few megabytes split into several parts, which the
  // default piece size would not do.
  explicit Shared(int64_t piece = 1000000) : Folders(true, "shared") {
    service.token("tok");
    // The slash at the end is deliberate: the first publish test expects the link to go on with a
    // single slash before "v/".
    env["VEKRA_MIRROR"] = service.base() + "/";
    env["VEKRA_MIRROR_TOKEN"] = "tok";
    // The callback holds this, so a copied Shared would go on reading the environment of the
    // object it was copied from. Each test builds its own in place.
    settings.mirror.env = [this](const std::string& n) -> std::optional<std::string> {
      auto it = env.find(n);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    settings.PIECE = piece;
    sv.pack_site = [](const std::vector<std::string>& runs, const std::vector<std::string>& labels,
                      const std::function<void(const Json&)>& each) {
      return vekra_pack::pack_site_gz(runs, labels, each);
    };
  }
  Json publish(const Json& spec) {
    return vekra_link::publish(settings, sv, spec, "2.4.1",
                               [this](std::string_view tag, const std::vector<std::string>& f) {
                                 // Tag and fields are flattened into one string joined by tabs. A
                                 // tab inside a field looks like a separator here, which is how
                                 // "tab\tname.CSV" shows up in the expected lines.
                                 std::string l = "@" + std::string(tag);
                                 for (const auto& x : f) l += "\t" + x;
                                 lines.push_back(l);
                               });
  }
  // What the link's viewer finds, or the reason it does not open.
  Json open(const std::string& link) {
    core::process::Options o;
    o.argv = {"python3", (vekra_test::source_dir() / "engine/services/vekra_link/testdata/open_share.py").string(), link};
    o.timeout = 120;
    auto r = core::process::run(o);
    // A failed script becomes an object with only "error", holding its stderr. Callers assert that
    // this key is absent before reading "index" or "sites", so a failure prints the script's own
    // reason.
    if (r.code != 0) return Json{{"error", r.err}};
    return core::json::parse(r.out);
  }
  // Ids alone, as a set, to compare with parts_of. Equality works both ways: a recorded part that
  // was never stored fails it, and so does a stored blob that no record names.
  std::set<std::string> stored() const {
    std::set<std::string> ids;
    for (const auto& [id, b] : service.blobs()) ids.insert(id);
    return ids;
  }
};

std::set<std::string> parts_of(const Json& rec) {
  std::set<std::string> out;
  for (const Json& p : rec["parts"]) out.insert(p.get<std::string>());
  return out;
}

std::string sha_of(const fs::path& p) { return core::digest::sha256_hex(core::fs::read_file(p)); }

// Publishes two properties, opens the link from outside, then publishes again under the same id
// with less content. The second half relies on the record and blobs left by the first, so the
// order of the steps matters.
TEST(LinkPublish, ALinkOpensWithItsKeyAloneAndAnUpdateKeepsIt) {
  Shared s;
  // Files: one the crawl lists, two chosen that no crawl lists (one with a
  // tab in its name, one empty), and one past 2 GiB (sparse).
  std::string blob3;
  // The bytes repeat every 251 positions, which does not divide the 1,000,000-byte piece, so
  // pieces joined in the wrong order would give another digest. The product stays under 2^31:
  // 2,499,999 times 131 is 327,499,869.
  for (int i = 0; i < 2500000; ++i) blob3 += static_cast<char>((i * 131) % 251);
  vekra_link_test::write(s.files / "report.pdf", blob3);  // 2.5 MB: three pieces of 1,000,000 bytes at most
  vekra_link_test::write(s.files / "tab\tname.CSV", "a,b\n");
  vekra_link_test::write(s.files / "empty.md", "");
  {
    std::ofstream(s.files / "huge.zip").close();
    // 2,147,483,649 is 2^31 + 1, a single byte past 2 GiB, so this file tests the edge of the size
    // rule.
    fs::resize_file(s.files / "huge.zip", 2147483649);
  }
  // The spec mixes good and bad input: a host in another case with "www", a file over the size
  // limit, and gone.txt, which was never written.
  const Json spec = {{"hosts", {"shop.test", "localhost"}},
                     {"crawls", {{"shop.test", {"r-shop-3", "r-shop-1"}}, {"localhost", {"a#b%c"}}}},
                     {"labs", {{"plan", 1}}},
                     {"files",
                      {{{"path", (s.files / "report.pdf").string()}, {"host", "shop.test"}},
                       {{"path", (s.files / "tab\tname.CSV").string()}, {"host", "WWW.Shop.Test"}},
                       {{"path", (s.files / "empty.md").string()}, {"host", "shop.test"}},
                       {{"path", (s.files / "huge.zip").string()}, {"host", "localhost"}},
                       {{"path", (s.files / "gone.txt").string()}, {"host", "shop.test"}}}}};
  const Json first = s.publish(spec);
  EXPECT_FALSE(first.contains("key"));
  EXPECT_EQ(first["updated_link"], false);
  EXPECT_EQ(first["title"], "Shared properties");
  EXPECT_EQ(first["sites"], Json({"shop.test", "localhost"}));
  EXPECT_EQ(first["crawls"], 3);
  // Five files were asked for: huge.zip is skipped with a LINKSKIP line, and gone.txt drops out
  // with no line at all, which leaves three.
  EXPECT_EQ(first["files"], 3);
  const std::string link = first["link"];
  EXPECT_EQ(
      link.rfind(s.service.base() + "/v/" + vekra_link::blob_id(first["id"].get<std::string>(), "index") + "#", 0), 0u);
  EXPECT_EQ(link.size() - link.find('#') - 1, 43u);
  // The first two fields are the step and the number of steps. File lines repeat the step of their
  // property, and a skipped file has its own tag without numbers; no line carries step 3 here.
  EXPECT_EQ(s.lines,
            (std::vector<std::string>{
                "@LINK\t1\t4\tpacking shop.test", "@LINK\t1\t4\tlocking report.pdf",
                "@LINK\t1\t4\tlocking tab\tname.CSV", "@LINK\t1\t4\tlocking empty.md", "@LINK\t2\t4\tpacking localhost",
                "@LINKSKIP\thuge.zip\tover 2 GB, too big to unlock in a browser", "@LINK\t4\t4\tlocking the index"}));
  // The record keeps the key; the list's other links are untouched.
  const Json rec = vekra_link::records(s.settings)[0];
  // The part of the link after "#" is the key itself. A browser does not send a fragment with its
  // request, so the service is not handed the key when the link is opened.
  EXPECT_EQ(rec["link"].get<std::string>().substr(link.find('#') + 1), rec["key"]);
  EXPECT_EQ(parts_of(rec), s.stored());
  // The index comes last in the record's parts.
  EXPECT_EQ(rec["parts"].back(), vekra_link::blob_id(rec["id"].get<std::string>(), "index"));

  // Opened as its viewer opens it.
  const Json seen = s.open(link);
  ASSERT_FALSE(seen.contains("error")) << seen["error"];
  const Json& index = seen["index"];
  EXPECT_EQ(index["format"], "vekra-mirror-1");
  EXPECT_EQ(index["made_with"], "Vekra 2.4.1");
  EXPECT_EQ(index["portfolio"], true);
  const Json& shop = index["sites"][0];
  EXPECT_EQ(shop["crawls"].size(), 2u);
  EXPECT_EQ(shop["crawls"][0]["label"], "Crawl of Dec 31, 1969, 6:05 PM");
  EXPECT_EQ(shop["crawls"][1]["label"], "Crawl of Dec 31, 1969, 6:01 PM");
  EXPECT_TRUE(shop["labs"].empty());  // shop.test has no stored work
  EXPECT_EQ(shop["files"][0]["blobs"].size(), 3u);
  // The name ends in upper-case .CSV, so the kind must not depend on the case of the extension.
  EXPECT_EQ(shop["files"][1]["kind"], "export");
  EXPECT_EQ(shop["files"][2]["kind"], "markdown");
  // An empty file still has one blob, since its locked form is 28 bytes long.
  EXPECT_EQ(shop["files"][2]["blobs"].size(), 1u);
  EXPECT_EQ(s.service.blob(shop["files"][2]["blob"])->size(), 28u);
  EXPECT_EQ(seen["sites"][0]["labels"], Json({shop["crawls"][0]["label"], shop["crawls"][1]["label"]}));
  // The digest is taken over what the Python script unlocked and joined, so it covers the locking,
  // the cutting into pieces and their order together.
  EXPECT_EQ(seen["sites"][0]["files"][0]["sha256"], sha_of(s.files / "report.pdf"));
  EXPECT_EQ(seen["sites"][0]["files"][1]["sha256"], sha_of(s.files / "tab\tname.CSV"));
  EXPECT_EQ(seen["sites"][0]["files"][2]["sha256"], sha_of(s.files / "empty.md"));
  // The only file chosen for localhost was huge.zip, so its list is present but empty.
  EXPECT_EQ(index["sites"][1]["files"].size(), 0u);
  for (const auto& [id, b] : s.service.blobs()) EXPECT_LE(b.size(), 1000000u) << id;

  // An update: the same link, key and creation; the earlier version's parts
  // are removed only after the index is up.
  const size_t before = s.service.log().size();
  Json again = spec;
  // Giving an existing id is what turns a publish into an update. The new spec drops localhost and
  // all files, so the earlier version leaves parts that must be cleared away.
  again["id"] = first["id"];
  again["files"] = Json::array();
  again["hosts"] = {"shop.test"};
  const Json second = s.publish(again);
  EXPECT_EQ(second["updated_link"], true);
  EXPECT_EQ(second["link"], link);
  EXPECT_EQ(second["created"], first["created"]);
  EXPECT_GE(second["updated"].get<double>(), first["updated"].get<double>());
  EXPECT_EQ(second["files"], 0);
  const Json rs = vekra_link::records(s.settings);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(parts_of(rs[0]), s.stored());
  const auto log = s.service.log();
  // first_delete starts at log.size() to mean that none was seen, and index_put at 0. The loop
  // keeps the last PUT of the index and the first DELETE, so the checks below also fail if either
  // never happened.
  size_t index_put = 0, first_delete = log.size();
  for (size_t i = before; i < log.size(); ++i) {
    if (log[i].method == "PUT" && log[i].path.ends_with(vekra_link::blob_id(first["id"].get<std::string>(), "index")))
      index_put = i;
    if (log[i].method == "DELETE" && first_delete == log.size()) first_delete = i;
  }
  EXPECT_GT(index_put, 0u);
  EXPECT_LT(index_put, first_delete);
  EXPECT_LT(first_delete, log.size());
  const Json reopened = s.open(link);
  ASSERT_FALSE(reopened.contains("error")) << reopened["error"];
  EXPECT_EQ(reopened["index"]["sites"].size(), 1u);
}

// An update uploads beside the earlier version and switches over at the end. This stops it midway
// and checks the service, the local list and the opened link, all of which must still be the first
// version.
TEST(LinkPublish, AnUpdateThatStopsHalfWayLeavesTheEarlierLinkWhole) {
  Shared s;
  vekra_link_test::write(s.files / "report.pdf", std::string(1500000, 'r'));
  const Json spec = {{"hosts", {"shop.test"}},
                     {"files", {{{"path", (s.files / "report.pdf").string()}, {"host", "shop.test"}}}}};
  const Json first = s.publish(spec);
  const std::string list_before = core::fs::read_file(s.data / "links.json");
  const auto blobs_before = s.service.blobs();
  Json again = spec;
  again["id"] = first["id"];
  // With 1,500,000 bytes in pieces of 1,000,000 the file needs two parts, so the failure comes
  // after some uploads have succeeded. The service's own error text must reach the caller
  // unchanged.
  s.service.nth("PUT", 3, 500, R"({"error": "The share service is full."})");
  EXPECT_EQ(message_of([&] { s.publish(again); }), "The share service is full.");
  // Nothing of the earlier version was written over or removed, the list is
  // as it was, and the new version's parts went again.
  EXPECT_EQ(s.service.blobs(), blobs_before);
  EXPECT_EQ(core::fs::read_file(s.data / "links.json"), list_before);
  const Json seen = s.open(first["link"]);
  ASSERT_FALSE(seen.contains("error")) << seen["error"];
  EXPECT_EQ(seen["sites"][0]["files"][0]["sha256"], sha_of(s.files / "report.pdf"));
}

TEST(LinkPublish, RefusalsBeforeAnyUpload) {
  Shared s;
  const std::string no_way(vekra_mirror::NO_WAY);
  struct Case {
    const char* name;
    bool route;
    Json spec;
    std::string want;
  } cases[] = {
      {"no route, even for nothing", false, Json::object(), no_way},
      {"nothing to share", true, Json::object(), "Choose a property to share."},
      {"hosts without crawls", true, Json{{"hosts", {"nowhere.test"}}}, "Choose at least one crawl to share."},
      {"files without crawls", true,
       Json{{"hosts", {"shop.test"}},
            {"crawls", {{"shop.test", Json::array()}}},
            {"files", {{{"path", "/etc/hostname"}}}}},
       "Choose at least one crawl to share."},
  };
  // One fixture serves all the cases, so the token is erased and set anew each time. The first
  // case has an empty spec and no route, and expects the route's message: that check comes before
  // those of the selection.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.env.erase("VEKRA_MIRROR_TOKEN");
    if (c.route) s.env["VEKRA_MIRROR_TOKEN"] = "tok";
    EXPECT_EQ(message_of([&] { s.publish(c.spec); }), c.want);
  }
  // Covers all four refusals at once: none of them may contact the service or create the list.
  EXPECT_TRUE(s.service.log().empty());
  EXPECT_FALSE(fs::exists(s.data / "links.json"));
  // A piece size never reaches past the route's part limit less 1 MiB.
  struct Size {
    bool account;
    int64_t piece, want_limit, want_piece;
  } sizes[] = {
      {false, vekra_link::DEFAULT_PIECE, 199229440, 157286400},
      {true, vekra_link::DEFAULT_PIECE, 83886080, 82837504},
      {false, 1000000, 199229440, 1000000},
      {true, 1000000, 83886080, 1000000},
      {false, 500000000, 199229440, 198180864},
  };
  // The piece is the smaller of the setting and the limit less 1,048,576. On the account route
  // 83,886,080 less that is 82,837,504, below the default 157,286,400; a setting of 1,000,000
  // stays as it is.
  for (const auto& z : sizes) {
    Shared r(z.piece);
    if (z.account) {
      // Without the direct token, the stored online token selects the account route and its
      // smaller limit.
      r.env.erase("VEKRA_MIRROR_TOKEN");
      r.settings.mirror.secret = [](const std::string& n) -> std::optional<std::string> {
        return n == "vekra-online-token" ? std::optional<std::string>("online") : std::nullopt;
      };
    }
    EXPECT_EQ(vekra_link::part_limit(r.settings), z.want_limit);
    EXPECT_EQ(vekra_link::piece_size(r.settings), z.want_piece);
  }
}

TEST(LinkTakeOff, ListingAndTakingOff) {
  Shared s;
  const Json a = s.publish(Json{{"hosts", {"shop.test"}}, {"title", "A"}});
  const Json b = s.publish(Json{{"hosts", {"localhost"}}, {"title", "B"}});
  Json rs = vekra_link::records(s.settings);
  // Records with fields missing must still list: this one has no "updated" and sorts last, after
  // the record updated at 5.
  rs.push_back(Json{{"id", "old"}, {"key", "k"}, {"parts", Json::array()}});
  rs.push_back(Json{{"id", "older"}, {"key", "k"}, {"updated", 5}, {"parts", {"nothing-there"}}});
  vekra_link::save_records(s.settings, rs);
  const Json l = vekra_link::listing(s.settings);
  std::vector<std::string> order;
  for (const Json& r : l["links"]) {
    EXPECT_FALSE(r.contains("key"));
    order.push_back(r["id"]);
  }
  EXPECT_EQ(order, (std::vector<std::string>{b["id"], a["id"], "older", "old"}));

  EXPECT_EQ(message_of([&] { vekra_link::off(s.settings, "none"); }), "There is no such link on this computer.");
  // A link published while another is taken off stays listed.
  const std::string first_part = a["parts"][0];
  // The handler stands in for another publish that finishes while off is still deleting. If off
  // wrote back the list it read at the start, the "meanwhile" record would be lost.
  s.service.server().on("/blob/" + first_part, [&](vekra_test::farm::Exchange& ex) {
    Json now = vekra_link::records(s.settings);
    now.push_back(Json{{"id", "meanwhile"}});
    vekra_link::save_records(s.settings, now);
    ex.respond(200);
  });
  const Json off = vekra_link::off(s.settings, a["id"]);
  EXPECT_EQ(off, Json({{"id", a["id"]}, {"off", true}, {"parts", a["parts"].size()}}));
  std::set<std::string> ids;
  for (const Json& r : vekra_link::records(s.settings)) ids.insert(r["id"]);
  EXPECT_EQ(ids, (std::set<std::string>{b["id"], "old", "older", "meanwhile"}));
  // Starts at 1 because the handler above answered for part 0 without removing its blob.
  for (size_t i = 1; i < a["parts"].size(); ++i) EXPECT_FALSE(s.service.blob(a["parts"][i])) << a["parts"][i];

  // Parts already gone count as taken off; 204, an error and no listener do not.
  struct Case {
    const char* name;
    std::function<void(Shared&)> arrange;
    std::string want;
  } cases[] = {
      {"200 and 404", [](Shared&) {}, ""},
      {"204", [](Shared& t) { t.service.always("DELETE", 204); }, std::string(vekra_link::NOT_OFF)},
      {"500", [](Shared& t) { t.service.always("DELETE", 500); }, std::string(vekra_link::NOT_OFF)},
      {"no listener", [](Shared& t) { t.env["VEKRA_MIRROR"] = "http://127.0.0.1:9"; },
       std::string(vekra_link::NOT_OFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shared t;
    const Json link = t.publish(Json{{"hosts", {"shop.test"}}});
    // The first part answers 404 in every case unless the arranged failure takes over, so the
    // plain case mixes parts already gone with parts deleted now.
    t.service.server().on("/blob/" + link["parts"][0].get<std::string>(),
                          [](vekra_test::farm::Exchange& ex) { ex.respond(404); });  // gone already
    // Arranged after publishing, so that only the taking off meets the failure.
    c.arrange(t);
    const std::string before = core::fs::read_file(t.data / "links.json");
    EXPECT_EQ(message_of([&] { vekra_link::off(t.settings, link["id"]); }), c.want);
    // The record goes only when every part is gone. After a failure the list must be the same byte
    // for byte, so the link keeps its id and parts and can be taken off later.
    if (c.want.empty()) EXPECT_EQ(vekra_link::records(t.settings), Json::array());
    else EXPECT_EQ(core::fs::read_file(t.data / "links.json"), before);
  }
  // Without a route nothing is deleted.
  s.env.erase("VEKRA_MIRROR_TOKEN");
  // The record "old" has no parts to delete, yet the missing route is still refused.
  EXPECT_EQ(message_of([&] { vekra_link::off(s.settings, "old"); }), std::string(vekra_mirror::NO_WAY));
}

}  // namespace
