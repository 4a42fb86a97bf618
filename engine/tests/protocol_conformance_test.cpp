// Runs every verb of the engine as the installer window does and checks each record against
// the protocol's record types, and each stream against the protocol's order.
#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "engine_process.hpp"

namespace kelo::test {
namespace {

using Errors = std::vector<std::string>;

const std::set<std::string> kStatuses{"installed", "updated", "uninstalled", "already_absent",
                                      "skipped",   "failed",  "cancelled"};
const std::set<std::string> kErrorCodes{"DOWNLOAD_FAILED",
                                        "INSTALL_FAILED",
                                        "NETWORK_UNAVAILABLE",
                                        "METADATA_INVALID",
                                        "METADATA_EXPIRED",
                                        "FILE_SAVE_FAILED",
                                        "PACKAGE_NOT_FOUND",
                                        "UNTRUSTED_SOURCE",
                                        "VERIFY_FAILED",
                                        "GATEKEEPER_FAILED",
                                        "SIGNATURE_FAILED",
                                        "SOURCE_UNAVAILABLE",
                                        "DISK_SPACE",
                                        "NOT_COMPATIBLE",
                                        "UAC_DECLINED",
                                        "LOCATION_NOT_WRITABLE",
                                        "CANCELLED",
                                        "UNINSTALL_PERMISSION_DENIED",
                                        "UNINSTALL_AUTH_CANCELLED",
                                        "UNINSTALL_FAILED",
                                        "FILESYSTEM_ERROR"};
const std::set<std::string> kDetailCodes{"CHECKING",  "DOWNLOADING", "RETRYING_DOWNLOAD",
                                         "VERIFYING", "INSTALLING",  "UNINSTALLING"};
const std::set<std::string> kCapabilities{"install", "update",      "uninstall",   "check-updates",
                                          "offline", "export-logs", "install-dir", "skip-terms"};

// Checks one member: present (unless optional) and of one of the allowed kinds.
struct Checker {
    const Json& record;
    std::string where;
    Errors& errors;

    bool has(const char* name) const { return record.contains(name); }

    template <typename Test>
    void field(const char* name, const char* kind, Test test, bool optional = false) const {
        if (!has(name)) {
            if (!optional) errors.push_back(where + ": \"" + std::string(name) + "\" is missing");
            return;
        }
        if (!test(record[name]))
            errors.push_back(where + ": \"" + std::string(name) + "\" is not " + kind + ": " +
                             record[name].dump());
    }
};

const auto is_string = [](const Json& v) { return v.is_string(); };
const auto is_string_or_null = [](const Json& v) { return v.is_string() || v.is_null(); };
const auto is_int = [](const Json& v) { return v.is_number_integer(); };
const auto is_count_or_null = [](const Json& v) {
    return v.is_null() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
};
const auto is_bool = [](const Json& v) { return v.is_boolean(); };
const auto one_of = [](const std::set<std::string>& allowed) {
    return
        [&allowed](const Json& v) { return v.is_string() && allowed.count(v.get<std::string>()); };
};

void check_release_notes(const Json& notes, const std::string& where, Errors& errors) {
    const std::regex date(R"(\d{4}-\d{2}-\d{2})");
    Checker c{notes, where + ".releaseNotes", errors};
    c.field("product", "a string", is_string);
    c.field("version", "a string", is_string);
    c.field("releases", "a list", [&](const Json& v) {
        return v.is_array() && std::all_of(v.begin(), v.end(), [&](const Json& r) {
                   return r.is_object() && r.value("version", Json()).is_string() &&
                          r.value("date", Json()).is_string() &&
                          std::regex_match(r["date"].get<std::string>(), date) &&
                          r.value("notes", Json()).is_array() &&
                          std::all_of(r["notes"].begin(), r["notes"].end(), is_string);
               });
    });
}

// A catalogue app record; `partial` for the entries of an update check.
void check_app(const Json& app, bool partial, Errors& errors) {
    const auto where = "app " + app.value("id", Json("?")).dump();
    Checker c{app, where, errors};
    c.field("id", "a string", is_string);
    c.field("displayName", "a string", is_string, partial);
    c.field(
        "descriptionCode", "\"app.<id>.desc\"",
        [&](const Json& v) {
            return v.is_string() && v == "app." + app.value("id", std::string()) + ".desc";
        },
        partial);
    c.field(
        "iconName", "the id", [&](const Json& v) { return v == app["id"]; }, partial);
    c.field("installedVersion", "a string or null", is_string_or_null, partial);
    c.field("latestVersion", "a string or null", is_string_or_null, partial);
    c.field("updateAvailable", "a boolean", is_bool, partial);
    c.field("sizeBytes", "a byte count or null", is_count_or_null, partial);
    c.field("requiredBytes", "a byte count or null", is_count_or_null, true);
    c.field("source", "a string or null", is_string_or_null, partial);
    c.field("installedPath", "a string or null", is_string_or_null, partial);
    c.field(
        "webUrl", "a web address",
        [](const Json& v) {
            return v.is_string() && v.get<std::string>().rfind("https://", 0) == 0;
        },
        partial);
    if (app.contains("releaseNotes")) check_release_notes(app["releaseNotes"], where, errors);
    // Sent only by "hello", only as true: another engine is working on the app.
    if (partial && app.contains("busy")) errors.push_back(where + ": \"busy\" outside hello");
    c.field(
        "busy", "true", [](const Json& v) { return v == true; }, true);
    const bool installed = app.value("installedVersion", Json()).is_string();
    if (app.contains("installedPath") && app["installedPath"].is_string() != installed)
        errors.push_back(where + ": installedPath and installedVersion disagree");
}

void check_app_result(const Json& r, const std::string& where, Errors& errors) {
    Checker c{r, where, errors};
    c.field("app", "a string", is_string);
    c.field("status", "a terminal status", one_of(kStatuses));
    c.field("errorCode", "a known code or null", [&](const Json& v) {
        return r.value("status", "") == "failed" ? one_of(kErrorCodes)(v) : v.is_null();
    });
    c.field("installedPath", "a string or null", is_string_or_null);
    const auto status = r.value("status", "");
    c.field(
        "installedVersion", "a string sent with installed or updated",
        [&](const Json& v) {
            return v.is_string() && (status == "installed" || status == "updated");
        },
        status != "installed" && status != "updated");
}

Errors check_record(const Json& r) {
    Errors errors;
    if (!r.is_object()) return {"not an object: " + r.dump()};
    const auto type = r.value("type", "");
    Checker c{r, type.empty() ? "record" : type, errors};
    c.field("v", "1", [](const Json& v) { return v == 1; });
    c.field("type", "a string", is_string);
    if (type == "hello") {
        c.field("engineVersion", "a string", is_string);
        c.field("protocolVersion", "1", [](const Json& v) { return v == 1; });
        c.field("platform", "linux", [](const Json& v) { return v == "linux"; });
        c.field("mode", "online or offline",
                [](const Json& v) { return v == "online" || v == "offline"; });
        c.field("capabilities", "a list of known capabilities", [](const Json& v) {
            return v.is_array() && std::all_of(v.begin(), v.end(), one_of(kCapabilities));
        });
        c.field("defaultInstallDir", "an absolute path", [](const Json& v) {
            return v.is_string() && fs::path(v.get<std::string>()).is_absolute();
        });
        c.field("installScope", "user or machine",
                [](const Json& v) { return v == "user" || v == "machine"; });
        c.field("helpUrl", "a string", is_string, true);
        c.field("feedbackUrl", "a string", is_string, true);
        c.field("apps", "a list", [](const Json& v) { return v.is_array(); });
        for (const auto& app : r.value("apps", Json::array())) check_app(app, false, errors);
    } else if (type == "update-check-result") {
        c.field("apps", "a list", [](const Json& v) { return v.is_array(); });
        for (const auto& app : r.value("apps", Json::array())) check_app(app, true, errors);
    } else if (type == "stage") {
        c.field("app", "a string", is_string);
        c.field("stage", "a stage", [](const Json& v) {
            return v == "download" || v == "install" || v == "uninstall";
        });
        c.field("total", "a count", is_int);
        c.field("index", "1 to total", [&](const Json& v) {
            return v.is_number_integer() && v.get<int>() >= 1 &&
                   v.get<int>() <= r.value("total", 0);
        });
    } else if (type == "progress") {
        c.field("app", "a string", is_string);
        c.field("percent", "0 to 100", [](const Json& v) {
            return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 100;
        });
        c.field("indeterminate", "a boolean", is_bool);
        c.field("detailCode", "a detail code", one_of(kDetailCodes), true);
        c.field(
            "detailArgs", "an object", [](const Json& v) { return v.is_object(); }, true);
        if (r.value("detailCode", "") == "DOWNLOADING") {
            const auto args = r.value("detailArgs", Json::object());
            const bool ok = args.value("downloadedBytes", Json()).is_number_integer() &&
                            args.value("totalBytes", Json()).is_number_integer() &&
                            args["downloadedBytes"].get<std::int64_t>() >= 0 &&
                            args["downloadedBytes"] <= args["totalBytes"];
            if (!ok) errors.push_back("progress: bad DOWNLOADING counts: " + args.dump());
        }
    } else if (type == "app-result") {
        check_app_result(r, "app-result", errors);
    } else if (type == "done") {
        c.field("exitCode", "an integer", is_int);
        c.field(
            "action", "a run action",
            [](const Json& v) { return v == "install" || v == "update" || v == "uninstall"; },
            true);
        if (r.contains("action")) {
            c.field("results", "a list", [](const Json& v) { return v.is_array(); });
            for (const auto& result : r.value("results", Json::array()))
                check_app_result(result, "done.results", errors);
        }
    } else if (type == "disk-free-result") {
        c.field("freeBytes", "a byte count",
                [](const Json& v) { return v.is_number_integer() && v.get<std::int64_t>() >= 0; });
        c.field("writable", "a boolean", is_bool, true);
    } else if (type == "export-logs-result") {
        c.field("path", "a string or null", is_string_or_null);
        c.field("errorCode", "a string or null", is_string_or_null);
    } else {
        errors.push_back("unknown record type \"" + type + "\"");
    }
    return errors;
}

// The order of a run: apps one after another in the order asked, each ended by exactly one
// result; stages in their order; "done" last, repeating the results in the order asked. An
// app still waiting when a cancel covers it ends at once: its "cancelled" result may come
// before the results of the apps ahead of it, and nothing else of it follows.
Errors check_run_order(const std::vector<Json>& records, const std::vector<std::string>& apps,
                       const std::string& action) {
    Errors errors;
    std::map<std::string, Json> results;
    std::size_t current = 0;
    std::string last_stage;
    std::int64_t last_downloaded = -1;
    const auto skip_ended = [&] {
        while (current < apps.size() && results.count(apps[current])) ++current;
    };
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        const auto& r = records[i];
        const auto type = r.value("type", "");
        if (type == "done") errors.push_back("\"done\" before the end");
        if (type != "stage" && type != "progress" && type != "app-result") continue;
        if (current < apps.size() && r["app"] != apps[current]) {
            const auto later = std::find(apps.begin() + static_cast<long>(current), apps.end(),
                                         r.value("app", ""));
            const bool ended_waiting = type == "app-result" && r["status"] == "cancelled" &&
                                       later != apps.end() && !results.count(*later);
            if (ended_waiting) {
                results[*later] = r;
            } else {
                errors.push_back("record for the wrong app: " + r.dump());
            }
            continue;
        }
        if (current >= apps.size()) {
            errors.push_back("record for the wrong app: " + r.dump());
            continue;
        }
        if (type == "stage") {
            const auto stage = r["stage"].get<std::string>();
            const bool ok = action == "uninstall"
                                ? stage == "uninstall" && last_stage.empty()
                                : (stage == "download" && last_stage.empty()) ||
                                      (stage == "install" && last_stage == "download");
            if (!ok) errors.push_back("stage out of order: " + r.dump());
            if (r["index"] != current + 1 || r["total"] != apps.size())
                errors.push_back("stage with a wrong index or total: " + r.dump());
            last_stage = stage;
        } else if (type == "progress") {
            if (r.value("detailCode", "") == "DOWNLOADING") {
                const auto downloaded = r["detailArgs"]["downloadedBytes"].get<std::int64_t>();
                if (downloaded < last_downloaded) errors.push_back("download went backwards");
                last_downloaded = downloaded;
            }
        } else {
            results[apps[current]] = r;
            ++current;
            last_stage.clear();
            last_downloaded = -1;
        }
        skip_ended();
    }
    skip_ended();
    if (current != apps.size() || results.size() != apps.size())
        errors.push_back("not every app has one result");
    Json in_order = Json::array();
    for (const auto& app : apps)
        if (results.count(app)) in_order.push_back(results[app]);
    if (records.empty() || records.back().value("type", "") != "done") {
        errors.push_back("the last record is not \"done\"");
    } else {
        const auto& done = records.back();
        if (done.value("action", "") != action) errors.push_back("done has the wrong action");
        if (done.value("results", Json()) != in_order)
            errors.push_back("done.results differ from the app-result records");
    }
    return errors;
}

class ProtocolConformance : public EngineTest {
  protected:
    // Checks every record and that "done" comes last with the exit status the process ends with.
    void check_stream(const std::string& name, const Outcome& outcome,
                      const std::vector<std::string>& expected_types) {
        SCOPED_TRACE(name);
        ASSERT_EQ(outcome.lines.size(), outcome.records.size()) << "a line that is not JSON";
        for (const auto& r : outcome.records) {
            for (const auto& error : check_record(r)) ADD_FAILURE() << error;
        }
        std::vector<std::string> types;
        for (const auto& r : outcome.records) {
            const auto type = r.value("type", "");
            if (type != "stage" && type != "progress" && type != "app-result")
                types.push_back(type);
        }
        EXPECT_EQ(types, expected_types);
        ASSERT_FALSE(outcome.records.empty());
        EXPECT_EQ(outcome.records.back().value("exitCode", -1), outcome.exitCode);
    }

    void check_run(const std::string& name, const Outcome& outcome,
                   const std::vector<std::string>& apps, const std::string& action) {
        check_stream(name, outcome, {"done"});
        for (const auto& error : check_run_order(outcome.records, apps, action))
            ADD_FAILURE() << name << ": " << error;
    }
};

TEST_F(ProtocolConformance, EveryVerbSpeaksTheProtocol) {
    const auto location = (temp_ / "Apps" / "new folder").string();
    const auto newer = custom_catalog([](Json& c) { c["apps"][0]["latestVersion"] = "6.1"; });

    const auto hello = run({"hello"});
    check_stream("hello", hello, {"hello", "done"});
    std::vector<std::string> ids;
    for (const auto& app : hello.records.at(0)["apps"]) ids.push_back(app["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"scribo", "tabulo", "vistro", "pagino"}));

    const auto all = run({"check-updates"});
    check_stream("check-updates", all, {"update-check-result", "done"});
    EXPECT_EQ(all.records.at(0)["apps"].size(), 4u);
    const auto some = run({"check-updates", "--apps", "vistro,scribo"});
    check_stream("check-updates --apps", some, {"update-check-result", "done"});
    ASSERT_EQ(some.records.at(0)["apps"].size(), 2u);
    EXPECT_EQ(some.records.at(0)["apps"][0]["id"], "scribo");  // catalogue order

    check_run(
        "install",
        run({"run", "--action", "install", "--apps", "scribo,tabulo", "--install-dir", location}),
        {"scribo", "tabulo"}, "install");
    check_run("install again", run({"run", "--action", "install", "--apps", "tabulo"}), {"tabulo"},
              "install");
    check_stream("check-updates, newer catalogue",
                 run({"check-updates"}, {{"KELO_ENGINE_CATALOG", newer.string()}}),
                 {"update-check-result", "done"});
    check_run("update",
              run({"run", "--action", "update", "--apps", "scribo,tabulo"},
                  {{"KELO_ENGINE_CATALOG", newer.string()}}),
              {"scribo", "tabulo"}, "update");

    {
        // Cancelled while downloading: the first app mid-way, the second before it starts.
        auto engine = start({"run", "--action", "install", "--apps", "vistro,pagino"}, Input::Open,
                            {{"KELO_ENGINE_RATE", kSlowRate}});
        Outcome cancelled;
        bool sent = false;
        while (const auto line = engine.next_line()) {
            cancelled.lines.push_back(*line);
            cancelled.records.push_back(Json::parse(*line));
            const auto& r = cancelled.records.back();
            if (!sent && r.value("detailCode", "") == "DOWNLOADING") {
                engine.send(R"({"type":"cancel"})");
                sent = true;
            }
        }
        cancelled.exitCode = engine.wait();
        check_run("cancel", cancelled, {"vistro", "pagino"}, "install");
        EXPECT_EQ(results_by_app(cancelled.records)["pagino"]["status"], "cancelled");
    }

    check_run("uninstall", run({"run", "--action", "uninstall", "--apps", "scribo,tabulo,pagino"}),
              {"scribo", "tabulo", "pagino"}, "uninstall");
    check_run("failed install",
              run({"run", "--action", "install", "--apps", "vistro", "--install-dir",
                   (temp_ / "stderr.txt" / "x").string()}),
              {"vistro"}, "install");
    check_stream("disk-free", run({"disk-free", "--path", (temp_ / "missing" / "deeper").string()}),
                 {"disk-free-result", "done"});
    check_stream("export-logs", run({"export-logs"}), {"export-logs-result", "done"});
    check_stream("unknown verb", run({"frobnicate"}), {"done"});
    check_stream("run without apps", run({"run", "--action", "install"}), {"done"});
}

}  // namespace
}  // namespace kelo::test
