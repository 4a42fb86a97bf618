/*
 * Fetches release files over HTTP with libcurl and streams each body into a TransferSink. An
 * address is checked first, and only then is a source built on it; a transfer follows redirects by
 * hand, one request per hop. Each request runs in a polling loop that watches for cancel, stall,
 * deadline and too low a rate, while the header and body callbacks note what they see in one
 * shared Exchange. After the loop the outcome is read in a fixed order: the loop's own reasons and
 * the callbacks' flags, then libcurl's code, then the HTTP status.
 */
#include "release/http_source.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>

#include "disk/log.hpp"
#include "platform/platform.hpp"

namespace kelo {

std::int64_t range_start(const std::string& content_range) {
    const std::string_view text(content_range);
    if (text.rfind("bytes ", 0) != 0) return -1;
    std::int64_t first = -1;
    const auto begin = text.data() + 6;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), first);
    if (error != std::errc{} || end == text.data() + text.size() || *end != '-') return -1;
    return first;
}

namespace {

using Clock = std::chrono::steady_clock;

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using Multi = std::unique_ptr<CURLM, MultiFree>;

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// libcurl wants its global setup done once before other calls. parse_address comes here first, and
// a source is built only from a parsed address, so the multi handle is made after it.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A part that is absent and a part that cannot be read both come back empty. libcurl allocates the
// text, so it is copied and then given back with curl_free.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string value(text);
    curl_free(text);
    return value;
}

struct Address {
    std::string scheme;
    std::string host;
    std::string origin;     // scheme://host:port, the unit of trust
    bool hasQuery = false;  // a query or a fragment
};

std::optional<Address> parse_address(const std::string& text) {
    global_init();
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    Address address;
    address.scheme = lower(url_part(url.get(), CURLUPART_SCHEME));
    address.host = lower(url_part(url.get(), CURLUPART_HOST));
    const auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (address.scheme.empty() || address.host.empty()) return std::nullopt;
    address.origin = address.scheme + "://" + address.host + ":" + port;
    address.hasQuery = !url_part(url.get(), CURLUPART_QUERY).empty() ||
                       !url_part(url.get(), CURLUPART_FRAGMENT).empty();
    return address;
}

// libcurl hands out an IPv6 host in brackets, so "[::1]" is cut to "::1" before the platform is
// asked. The name localhost is accepted as text, without a lookup.
bool is_loopback(std::string host) {
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return platform::is_loopback_address(host);
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Far more than any answer of a release server needs.
constexpr std::size_t kHeaderLimit = 64 << 10;

// One request and its response.
struct Exchange {
    explicit Exchange(TransferSink& target) : sink(target) {}
    // The sink is borrowed for one request. libcurl holds the address of this Exchange as callback
    // data, so it must stay where it is until the transfer is over.
    TransferSink& sink;
    CURL* easy = nullptr;
    // The first byte asked for; a 206 answer must start exactly here.
    std::int64_t offset = 0;
    std::string etag;
    std::string lastModified;
    std::string contentRange;
    bool headEnded = false;  // the blank line after the headers came
    bool begun = false;
    bool stopped = false;
    bool badRange = false;
    // Stays 0 until start_body runs, so an answer without a body has not set it.
    long status = 0;
    std::size_t discarded = 0;
    std::size_t headerBytes = 0;
    bool headersTooLong = false;
    std::int64_t received = 0;  // header and body bytes, for the lowest rate
    // Starts at creation, so silence before the first header counts towards a stall too.
    Clock::time_point lastActivity = Clock::now();

    bool is_body_status() const { return status == 200 || status == 206; }

    // A weak ETag cannot guard a range; the date then names the version.
    std::string validator() const {
        if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
        // Empty when the answer names no date either; PartFile then writes no resume record.
        return lastModified;
    }

    // Runs once per request, at the first body byte or, for an empty body, after the loop. False
    // ends the transfer.
    bool start_body() {
        begun = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // An error answer never reaches the sink, so a part already on disk is left as it was.
        if (!is_body_status()) return true;
        std::int64_t start = 0;
        // A 200 leaves start at 0 even when a range was asked for. With offset 5000 and a changed
        // file, the sink gets begin(0) and PartFile empties itself before the new bytes come.
        if (status == 206) {
            start = range_start(contentRange);
            // Asked for 5000 and given "bytes 4096-9999/10000", the start is 4096: appending that
            // would spoil the file, so nothing is written.
            if (start != offset) {
                badRange = true;
                return false;
            }
        }
        if (!sink.begin(start, validator())) {
            stopped = true;
            return false;
        }
        return true;
    }

    // libcurl calls this once for each header line. Returning another count than it was given
    // makes libcurl end the transfer with a write error.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto& exchange = *static_cast<Exchange*>(self);
        const std::string_view line(data, size * count);
        exchange.lastActivity = Clock::now();
        exchange.received += static_cast<std::int64_t>(line.size());
        // Headers without end would never let the answer begin.
        exchange.headerBytes += line.size();
        if (exchange.headerBytes > kHeaderLimit) {
            exchange.headersTooLong = true;
            return 0;
        }
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after an interim one): its own headers follow.
            exchange.etag.clear();
            // headerBytes is not reset here, so interim answers share one limit with the final
            // one.
            exchange.lastModified.clear();
            exchange.contentRange.clear();
            exchange.headEnded = false;
        } else if (line == "\r\n" || line == "\n") {
            exchange.headEnded = true;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            // Header names may come in any case and are folded; values keep theirs, since an ETag
            // must go back exactly as it came.
            const auto name = lower(std::string(line.substr(0, colon)));
            const auto value = trimmed(line.substr(colon + 1));
            if (name == "etag") exchange.etag = value;
            if (name == "last-modified") exchange.lastModified = value;
            if (name == "content-range") exchange.contentRange = value;
        }
        return size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& exchange = *static_cast<Exchange*>(self);
        const auto n = size * count;
        exchange.lastActivity = Clock::now();
        exchange.received += static_cast<std::int64_t>(n);
        // begin comes before the first write, so the sink can settle where the bytes belong.
        if (!exchange.begun && !exchange.start_body()) return 0;
        if (!exchange.is_body_status()) {
            // An error page is read and dropped, but only so much of it.
            exchange.discarded += n;
            // Up to 65,536 bytes are dropped quietly; the piece that goes past them ends the
            // transfer, and exchange then reports the HTTP status.
            return exchange.discarded > (64u << 10) ? 0 : n;
        }
        // False is not always a failure: PartFile also returns it once it has the whole signed
        // length, which download_package tests before it looks at the outcome.
        if (!exchange.sink.write(data, n)) {
            exchange.stopped = true;
            return 0;
        }
        return n;
    }
};

// One multi handle serves all transfers of a source, so libcurl can reuse an open connection. Such
// a handle must not be used from two threads at once, so transfers on one source run one after
// another.
class HttpSource final : public Source {
  public:
    HttpSource(std::string base, Address address, const TransferSettings& settings)
        : base_(std::move(base)),
          address_(std::move(address)),
          settings_(settings),
          multi_(curl_multi_init()) {
        if (!multi_) throw std::runtime_error("cannot start libcurl");
    }

    std::string describe() const override { return base_; }
    bool is_remote() const override { return true; }

    TransferResult transfer(const TransferRequest& request, TransferSink& sink,
                            CancelState& cancel) override {
        auto url = base_ + escaped(request.path);
        // Redirects are followed only within the release's own origin.
        for (int hops = 0; hops < 5; ++hops) {
            std::string location;
            // A redirect's own body never reaches the sink, so every hop can ask for the same
            // offset.
            auto result = exchange(url, request, sink, cancel, location);
            if (location.empty()) return result;
            const auto target = parse_address(location);
            // The scheme is part of the origin, so a step from https to http on the same host is
            // refused as well.
            if (!target || target->origin != address_.origin)
                return {TransferEnd::Untrusted, "redirected to another origin: " + location};
            url = location;
        }
        return {TransferEnd::Refused, "too many redirects from " + url};
    }

  private:
    // Escapes each segment alone, because libcurl would turn a slash into %2F: "a b/c#1.zip"
    // becomes "a%20b/c%231.zip".
    std::string escaped(const std::string& path) const {
        std::string out;
        std::size_t start = 0;
        while (start <= path.size()) {
            auto end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            const auto part = path.substr(start, end - start);
            char* escaped = curl_easy_escape(nullptr, part.c_str(), static_cast<int>(part.size()));
            if (escaped != nullptr) {
                out += escaped;
                curl_free(escaped);
            }
            if (end < path.size()) out += '/';
            start = end + 1;
        }
        return out;
    }

    // Makes one request on a fresh easy handle. location is filled only for a redirect with a
    // target; transfer then ignores the result returned with it.
    TransferResult exchange(const std::string& url, const TransferRequest& request,
                            TransferSink& sink, CancelState& cancel, std::string& location) {
        Easy easy(curl_easy_init());
        if (!easy) return {TransferEnd::Refused, "cannot start libcurl"};
        Exchange ex(sink);
        ex.easy = easy.get();
        ex.offset = request.offset;
        Slist headers;
        CURL* e = easy.get();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // libcurl must not follow by itself: transfer compares the origin before anything is sent
        // to the new address.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "KeloOfficeInstaller");
        // A source on this computer is reached directly: a proxy elsewhere would ask its own
        // loopback, and plain http through it would leave the computer.
        if (is_loopback(address_.host)) curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.stall.count()));
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
        // With 0 no cap is set and the body comes as fast as the connection allows.
        if (settings_.bytesPerSecond > 0)
            curl_easy_setopt(e, CURLOPT_MAX_RECV_SPEED_LARGE,
                             static_cast<curl_off_t>(settings_.bytesPerSecond));
        const std::string range = std::to_string(request.offset) + "-";
        // From offset 0 neither header is sent, and a plain 200 with the whole file is expected.
        // Offset 5000 asks for "5000-", from there to the end.
        if (request.offset > 0) {
            curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
            // The rest of the file only if it is still the same file; else the whole anew.
            headers.reset(curl_slist_append(nullptr, ("If-Range: " + request.validator).c_str()));
            // libcurl keeps only the pointer to this list, so headers must live until the transfer
            // is over.
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        }
        curl_multi_add_handle(multi_.get(), e);
        bool cancelled = false;
        bool stalled = false;
        bool slow = false;
        bool late = false;
        int running = 1;
        // The lowest rate is measured over whole stall periods.
        auto window_start = Clock::now();
        std::int64_t window_bytes = 0;
        // A stall of 30 s with a lowest rate of 1,000 asks for 30,000 bytes in each window. A
        // stall under a second rounds down to 0 and is raised to 1 below.
        const auto window_seconds =
            std::chrono::duration_cast<std::chrono::seconds>(settings_.stall).count();
        while (running != 0) {
            curl_multi_perform(multi_.get(), &running);
            // Leaves before the checks, so a transfer that has just finished is not reported as
            // cancelled or stalled.
            if (running == 0) break;
            if (cancel.is_cancelled(request.app)) {
                cancelled = true;
                break;
            }
            const auto now = Clock::now();
            if (now - ex.lastActivity > settings_.stall) {
                stalled = true;
                break;
            }
            // Limits the whole request, however steadily the bytes come.
            if (request.deadline && now > *request.deadline) {
                late = true;
                break;
            }
            if (now - window_start >= settings_.stall) {
                if (ex.received - window_bytes <
                    settings_.minimumRate * std::max<std::int64_t>(window_seconds, 1)) {
                    slow = true;
                    break;
                }
                window_start = now;
                window_bytes = ex.received;
            }
            // Short waits: a cancel takes effect within a tenth of a second.
            curl_multi_poll(multi_.get(), nullptr, 0, 100, nullptr);
            // Called after every wait, whether bytes came or not, and possibly before begin.
            sink.idle();
        }
        CURLcode code = CURLE_OK;
        int left = 0;
        // The result is copied out here because the message does not outlive the removal of the
        // handle below.
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == e)
                code = message->data.result;
        curl_multi_remove_handle(multi_.get(), e);
        // When the loop broke off early no message came and code is still CURLE_OK. These reasons
        // must be returned before the switch, or a transfer cut short would pass for an answer.
        if (cancelled) return {TransferEnd::Stopped, "cancelled"};
        if (late) return {TransferEnd::TimedOut, "no whole answer in time from " + url};
        if (slow)
            return {TransferEnd::Cut,
                    "fewer than " + std::to_string(settings_.minimumRate) + " bytes a second for " +
                        std::to_string(settings_.stall.count()) + " ms from " + url};
        if (ex.headersTooLong)
            return {TransferEnd::Refused, "the answer's headers go on past " +
                                              std::to_string(kHeaderLimit) + " bytes (" + url +
                                              ")"};
        if (stalled)
            return {TransferEnd::Cut,
                    "no byte for " + std::to_string(settings_.stall.count()) + " ms from " + url};
        if (ex.badRange)
            return {TransferEnd::BadRange, "asked for byte " + std::to_string(request.offset) +
                                               " on, got \"" + ex.contentRange + "\" from " + url};
        if (ex.stopped) return {TransferEnd::Stopped, {}};
        long status = 0;
        // Asked again, since ex.status is still 0 when no body byte came.
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        const std::string why = std::string(curl_easy_strerror(code)) + " (" + url + ")";
        switch (code) {
            case CURLE_OK:
                break;
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
                // download_package waits for the network on this outcome without spending its
                // retry budget.
                return {TransferEnd::Unreachable, why};
            case CURLE_OPERATION_TIMEDOUT:
                // No connection within the stall time: nobody answers at that address.
                if (!ex.begun && status == 0) return {TransferEnd::Unreachable, why};
                return {TransferEnd::Cut, why};
            case CURLE_PEER_FAILED_VERIFICATION:
                return {TransferEnd::Untrusted, why};
            // A callback's refusal also ends in this code, but long headers, a bad range and a
            // stopping sink have already returned above.
            case CURLE_WRITE_ERROR:
                // Only an error page too long to read ends so.
                return {status >= 500 ? TransferEnd::ServerError : TransferEnd::Refused,
                        "HTTP " + std::to_string(status) + " from " + url};
            // Among others a body shorter than its announced length; download_package tries again
            // from the bytes it has.
            default:
                return {TransferEnd::Cut, why};
        }
        // libcurl takes a connection closed inside the headers for an answer without a
        // body; it is a cut like any other.
        if (!ex.headEnded)
            return {TransferEnd::Cut, "the answer ended inside its headers (" + url + ")"};
        if (ex.is_body_status()) {
            // An empty body never calls on_body, so the sink's begin is still owed here.
            if (!ex.begun && !ex.start_body())
                return {ex.badRange ? TransferEnd::BadRange : TransferEnd::Stopped, {}};
            // Says only that the answer ended properly; whether the file is whole is for the
            // caller to compare with the signed length.
            return {TransferEnd::Complete, {}};
        }
        const auto http = "HTTP " + std::to_string(status) + " from " + url;
        if (status >= 300 && status < 400) {
            char* target = nullptr;
            curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &target);
            if (target == nullptr) return {TransferEnd::Refused, http + " without a location"};
            // The text belongs to the easy handle and is copied before that goes. libcurl has
            // already made a relative target absolute.
            location = target;
            return {TransferEnd::Refused, http};
        }
        if (status == 404 || status == 410) return {TransferEnd::NotFound, http};
        // 429 asks the client to slow down, so it counts as a passing trouble to retry, while
        // Refused ends the download at once.
        if (status >= 500 || status == 429) return {TransferEnd::ServerError, http};
        return {TransferEnd::Refused, http};
    }

    // Ends in a slash, so an escaped path can be put straight after it.
    std::string base_;
    Address address_;
    TransferSettings settings_;
    Multi multi_;
};

}  // namespace

std::variant<std::unique_ptr<Source>, SourceError> open_http_source(
    const std::string& text, const TransferSettings& settings) {
    const auto address = parse_address(text);
    // The release's files are named after its address: a query or a fragment would end up
    // in the middle of every file's address.
    if (!address || address->hasQuery)
        return SourceError{ErrorCode::UntrustedSource, "not a usable address: " + text};
    if (address->scheme != "https" && !(address->scheme == "http" && is_loopback(address->host)))
        return SourceError{ErrorCode::UntrustedSource,
                           "only https:// sources are trusted (plain http:// only on this "
                           "computer): " +
                               text};
    auto base = text;
    if (base.back() != '/') base += '/';
    return std::make_unique<HttpSource>(base, *address, settings);
}

}  // namespace kelo
