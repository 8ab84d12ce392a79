// The paid-call run of a grid, listings or collection run, asking tasks
// live or through a queue, and collecting queued tasks when they are ready.
#include <thread>
#include <unordered_map>

#include "core/errors.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_local/vekra_local.h"

namespace vekra_local {

namespace {

// Sends tasks and brings their answers back under the tags the caller gave them. Run wraps the
// object that makes the requests and holds the cap, the cost and the failure lines. A live ask
// gets its answers at once, one request per task; a queued ask posts in batches, notes the id
// given to each accepted task and hands the ids to collect_ids. That function polls for ready
// tasks, fetches them and returns the rest as pending, so a later collection can start from those
// ids and tags.
vekra_sources::PaidSetup with_prefix(vekra_sources::PaidSetup p, const std::optional<std::string>& recorded) {
  p.prefix = "local-";
  p.recorded = recorded;
  p.cost_must_read = true;  // an unreadable cost reaches the run's caller
  return p;
}

// The first result of the first task answer; null when there is none.
Json first_result(const Json& tasks) {
  if (!tasks.is_array() || tasks.empty() || !tasks[0].is_object()) return nullptr;
  const Json* res = core::json::find_member(tasks[0], "result");
  if (!res || !res->is_array() || res->empty()) return nullptr;
  return (*res)[0];
}

// The price row of an interface's calls.
const Json& prices_of(const std::string& api) { return PRICE()[api.starts_with("serp/") ? "maps" : "business"]; }

// A queue missing from the row counts as 0.0, so such a call brings no price of its own to the
// cap.
double price_in(const Json& row, const std::string& queue) {
  return row.contains(queue) ? row[queue].get<double>() : 0.0;
}

// A task without a tag is an error because its answer could not be filed; a tag that is no text is
// used in its JSON form.
std::string tag_of(const Json& task) {
  const Json* t = core::json::find_member(task, "tag");
  if (!t) throw core::Error("KeyError", "a task without its tag");
  return t->is_string() ? t->get<std::string>() : core::json::dumps(*t);
}

}  // namespace

// Building a Run can already end the command: without a login, or with paid calls switched off,
// the set-up of paid_ throws an ExitRequest, unless recorded answers are given.
Run::Run(double cap, const std::optional<std::string>& recorded, const Setup& s)
    : paid_(cap, with_prefix(s.paid, recorded)), monotonic_(s.monotonic), sleep_(s.sleep) {}

double Run::clock() const { return monotonic_ ? monotonic_() : core::time::monotonic(); }

// A sleep function from the setup gets the duration as it is; the real pause is skipped for zero
// or less.
void Run::sleep(double secs) const {
  if (sleep_) sleep_(secs);
  else if (secs > 0) std::this_thread::sleep_for(std::chrono::duration<double>(secs));
}

// No value means the request failed or was not made, while an empty list is an answer without
// tasks. quiet suppresses the line for a failed request, but a stop at the cap is still noted.
std::optional<Json> Run::call(const std::string& name, const std::string& path, const std::optional<Json>& body,
                              bool paid, bool quiet, double price) {
  vekra_sources::PaidRun::Ask a;
  a.body = body;
  a.paid = paid;
  a.quiet = quiet;
  a.price = price;
  return paid_.call(name, path, a);
}

// In the result a tag with null was answered without a result, while a tag that is absent got no
// answer. The live way leaves pending empty.
Asked ask(Run& r, const std::string& api, const std::vector<Json>& tasks, const std::string& queue, double wait) {
  Asked out;
  if (tasks.empty()) return out;
  const Json& row = prices_of(api);
  if (queue == "live") {
    const std::string path = api + (api.starts_with("serp/") ? "/live/advanced" : "/live");
    for (const Json& t : tasks) {
      const std::string tag = tag_of(t);
      Json body = t;
      body.erase("tag");
      // The list price lets the cap refuse a request before it is sent. The loop goes on after a
      // refusal: three tasks at 0.6 under a cap of 1.0 give one answer and two error lines.
      auto got = r.call("live-" + tag, path, Json::array({body}), true, false, price_in(row, "live"));
      if (got && got->is_array() && !got->empty()) out.answers[tag] = first_result(*got);
    }
    return out;
  }
  const int priority = queue_priority(queue);
  Ids ids;
  std::unordered_map<std::string, size_t> at;
  // DataForSEO takes up to 100 tasks in one post, so 250 tasks go out as 0 to 99, 100 to 199 and
  // 200 to 249, named post-0 to post-2.
  for (size_t start = 0, batch = 0; start < tasks.size(); start += 100, ++batch) {
    const size_t end = std::min(tasks.size(), start + 100);
    Json body = Json::array();
    for (size_t i = start; i < end; ++i) {
      const std::string tag = tag_of(tasks[i]);
      Json b = tasks[i];
      b.erase("tag");
      b["priority"] = priority;
      // The tag travels with the task because the answer returns it beside the new id, which is
      // how the two are tied together.
      b["tag"] = tag;
      body.push_back(std::move(b));
    }
    // The cap holds the whole post's list price, so one post never passes it.
    const double price = static_cast<double>(end - start) * price_in(row, queue);
    auto got = r.call("post-" + std::to_string(batch), api + "/task_post", body, true, false, price);
    // Without an answer no ids are known, so these tasks do not become pending, and the post is
    // not sent again. Later batches still go out.
    if (!got) continue;
    for (const Json& ta : *got) {
      const Json* id = core::json::find_member(ta, "id");
      const Json* code = core::json::find_member(ta, "status_code");
      const bool accepted = code && code->is_number() && (code->get<double>() == 20100 || code->get<double>() == 20000);
      if (set(id) && accepted) {
        std::string tag;
        if (const Json* d = core::json::find_member(ta, "data"); d && d->is_object())
          if (const Json* t = core::json::find_member(*d, "tag"); set(t))
            tag = t->is_string() ? t->get<std::string>() : core::json::dumps(*t);
        const std::string key = core::json::scalar_text(*id);
        // An id named again updates its tag instead of adding a second entry, which collect_ids
        // would leave waiting for good.
        if (auto f = at.find(key); f != at.end()) ids[f->second].second = tag;
        else {
          at.emplace(key, ids.size());
          ids.emplace_back(key, tag);
        }
        continue;
      }
      const Json* msg = core::json::find_member(ta, "status_message");
      r.fail(core::text::cut("post: DataForSEO answered " + (code ? core::json::scalar_text(*code) : "None") + " " +
                                 (msg && !msg->is_null() ? core::json::scalar_text(*msg) : ""),
                             200));
    }
  }
  return collect_ids(r, api, ids, wait);
}

// Polls at least once when there are ids, and makes no request when there are none. The time is
// tested after the fetches of a round, so tasks already found ready are still fetched when the
// wait has run out.
Asked collect_ids(Run& r, const std::string& api, const Ids& ids, double wait) {
  Asked out;
  // Runs parallel to ids; left is the number of entries still true, and the two must change
  // together.
  std::vector<bool> waiting(ids.size(), true);
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < ids.size(); ++i) index.emplace(ids[i].first, i);
  size_t left = ids.size();
  const double start = r.clock();
  const std::string get = api + (api.starts_with("serp/") ? "/task_get/advanced/" : "/task_get/");
  for (int poll = 0; left > 0; ++poll) {
    // Unpaid and quiet: a failed poll adds no error line, and the next round simply asks again.
    auto ready = r.call("ready-" + std::to_string(poll), api + "/tasks_ready", std::nullopt, false, true);
    std::vector<size_t> found;
    if (ready)
      for (const Json& ta : *ready) {
        const Json* res = core::json::find_member(ta, "result");
        if (!res || !res->is_array()) continue;
        for (const Json& item : *res) {
          const Json* id = core::json::find_member(item, "id");
          if (!id || id->is_null()) continue;
          // The ready list can name tasks that are not in ids; those are passed over.
          auto f = index.find(core::json::scalar_text(*id));
          if (f != index.end() && waiting[f->second]) found.push_back(f->second);
        }
      }
    for (size_t i : found) {
      if (!waiting[i]) continue;  // named twice in one answer
      const auto& [id, tag] = ids[i];
      auto got = r.call("get-" + id, get + id, std::nullopt, false, false);
      if (!got) continue;  // failed: the task stays pending, its answer is kept by DataForSEO
      // An answer ends the waiting even if it holds no result, so the task is not fetched again.
      waiting[i] = false;
      --left;
      if (!got->empty()) out.answers[tag] = first_result(*got);
    }
    if (left == 0) break;
    if (r.clock() - start > wait) break;
    // In a replay time brings nothing new, so a poll that finds no waiting task ends the loop.
    if (r.replaying() && found.empty()) break;
    if (!r.replaying()) r.sleep(5);  // replayed answers follow without a pause
  }
  for (size_t i = 0; i < ids.size(); ++i)
    if (waiting[i]) out.pending.push_back(Json{{"id", ids[i].first}, {"tag", ids[i].second}});
  return out;
}

}  // namespace vekra_local
