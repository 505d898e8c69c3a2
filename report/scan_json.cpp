#include "report/scan_json.h"

namespace kelvorn {
namespace {

void putListener(JsonWriter& w, const Listener& l) {
  w.key("proto").value(l.Proto);
  w.key("addr").value(l.Addr);
  w.key("port").value(l.Port);
  w.key("pid").value(l.PID);
  w.key("process").value(l.Process);
  w.key("path").value(l.Path);
}

void putProbe(JsonWriter& w, const Probe& p) {
  w.key("health").value(p.Health);
  w.key("latencyMs").value(p.LatencyMs);
  w.key("service").value(p.Service);
  w.key("kind").value(p.Kind);
  w.key("title").value(p.Title);
  w.key("status").value(p.Status);
  w.key("server").value(p.Server);
  w.key("url").value(p.URL);
  w.key("note").value(p.Note);
}

void putCertificate(JsonWriter& w, const Probe::Certificate& c) {
  w.beginObject();
  if (!c.empty()) {
    w.key("subject").value(c.Subject);
    w.key("issuer").value(c.Issuer);
    w.key("expires").value(c.Expires);
    w.key("selfSigned").value(c.SelfSigned);
  }
  w.endObject();
}

template <typename T>
void putListOrNull(JsonWriter& w, const std::vector<T>& items) {
  if (items.empty()) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& item : items) writeJson(w, item);
  w.endArray();
}

template <typename T>
Json tree(const T& value) {
  JsonWriter w;
  writeJson(w, value);
  return Json::parse(w.take());
}

// A little more than the encoded size of the snapshot: the room a document
// is written into is reserved once. Room that is never written costs
// nothing but address space.
std::size_t snapshotSizeHint(const Snapshot& s, int indent) {
  // Keys, numbers, quotes and punctuation of one row or event; the indented
  // form puts each member on a line of its own.
  const std::size_t levels = indent > 0 ? static_cast<std::size_t>(indent) : 0;
  const std::size_t perRow = 512 + 24 * (levels * 3 + 1);
  const std::size_t perEvent = 64 + 4 * (levels * 3 + 1);
  std::size_t n = 1024 + s.Error.size() + s.Host.size();
  for (const Row& r : s.Rows) {
    const Listener& l = r.listener;
    const Probe& p = r.probe;
    n += perRow + l.Proto.size() + l.Addr.size() + l.Process.size() + l.Path.size() +
         l.Exposure.size() + l.Cmdline.size() + l.Services.size() + p.Health.size() +
         p.Service.size() + p.Kind.size() + p.Title.size() + p.Server.size() + p.URL.size() +
         p.Note.size();
    for (const Sharer& o : r.SharedWith) n += 64 + o.Process.size() + o.Addr.size();
    n += 160 + l.Cwd.size() + l.Project.size() + l.ParentName.size() + p.Cert.Subject.size() +
         p.Cert.Issuer.size();
  }
  for (const Event& e : s.Events) {
    n += perEvent + 96 + e.Level.size() + e.Text.size() + e.Kind.size() + e.Process.size();
  }
  return n;
}

// The snapshot's object up to and including its events, left open.
void putContent(JsonWriter& w, const Snapshot& s) {
  w.beginObject();
  w.key("rows");
  putListOrNull(w, s.Rows);
  w.key("events");
  putListOrNull(w, s.Events);
}

// The scan state after the events, and the end of the object.
void putState(JsonWriter& w, const Snapshot& s) {
  w.key("lastScan").value(s.LastScan);
  w.key("scanMs").value(s.ScanMs);
  w.key("scanning").value(s.Scanning);
  w.key("error").value(s.Error);
  w.key("host").value(s.Host);
  w.endObject();
}

}  // namespace

void writeJson(JsonWriter& w, const Listener& l) {
  w.beginObject();
  putListener(w, l);
  w.endObject();
}

void writeJson(JsonWriter& w, const Row& r) {
  w.beginObject();
  putListener(w, r.listener);
  putProbe(w, r.probe);
  w.key("system").value(r.System);
  w.key("firstSeen").value(r.FirstSeen);
  w.key("exposure").value(r.listener.Exposure);
  w.key("cmdline").value(r.listener.Cmdline);
  w.key("services").value(r.listener.Services);
  w.key("clients").value(r.listener.Clients);
  w.key("sharedWith").beginArray();
  for (const Sharer& o : r.SharedWith) {
    w.beginObject();
    w.key("pid").value(o.PID);
    w.key("process").value(o.Process);
    w.key("addr").value(o.Addr);
    w.endObject();
  }
  w.endArray();
  w.key("cwd").value(r.listener.Cwd);
  w.key("project").value(r.listener.Project);
  w.key("parentPid").value(r.listener.ParentPID);
  w.key("parentName").value(r.listener.ParentName);
  w.key("cert");
  putCertificate(w, r.probe.Cert);
  w.endObject();
}

namespace {

void putEvent(JsonWriter& w, const Event& e, bool withRead) {
  w.beginObject();
  w.key("time").value(e.Time);
  w.key("level").value(e.Level);
  w.key("text").value(e.Text);
  w.key("kind").value(e.Kind);
  w.key("proto").value(e.Proto);
  w.key("port").value(e.Port);
  w.key("pid").value(e.PID);
  w.key("process").value(e.Process);
  w.key("quiet").value(e.Quiet);
  if (withRead) w.key("read").value(e.Read);
  if (e.Count != 0) {
    w.key("count").value(e.Count);
    w.key("first").value(e.First);
  }
  w.endObject();
}

}  // namespace

void writeJson(JsonWriter& w, const Event& e) {
  putEvent(w, e, true);
}

void writeHistoryJson(JsonWriter& w, const Event& e) {
  putEvent(w, e, false);
}

void writeJson(JsonWriter& w, const Snapshot& s) {
  putContent(w, s);
  putState(w, s);
}

std::string encodeSnapshot(const Snapshot& s, int indent) {
  JsonWriter w(indent);
  w.reserve(snapshotSizeHint(s, indent));
  writeJson(w, s);
  return w.take();
}

std::string encodeSnapshotContent(const Snapshot& s) {
  JsonWriter w;
  w.reserve(snapshotSizeHint(s, -1));
  putContent(w, s);
  return w.take();
}

std::string encodeSnapshotState(const Snapshot& s) {
  // A writer left where the content leaves it: inside the object, after a
  // member.
  JsonWriter w;
  w.beginObject().key("rows").null();
  (void)w.take();
  putState(w, s);
  return w.take();
}

Json toJson(const Listener& l) {
  return tree(l);
}
Json toJson(const Row& r) {
  return tree(r);
}
Json toJson(const Event& e) {
  return tree(e);
}
Json toJson(const Snapshot& s) {
  return tree(s);
}

}  // namespace kelvorn
