#pragma once
// An independent check of the host's JSON step, for the fuzz target and the
// tests: a small recognizer written straight from the RFC 8259 grammar,
// sharing no code with the JSON library the host uses. It adds the host's own
// limits: nesting up to 128 levels, no escaped lone surrogate (no UTF-8 text
// can hold one), every number finite as a double.

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kelo::oracle {

class StrictJson {
  public:
    explicit StrictJson(std::string_view text) : s_(text) {}

    // True when the whole text is one JSON value with optional JSON white
    // space around it, within the limits above.
    bool whole_value() {
        skip_ws();
        if (!value(0)) return false;
        skip_ws();
        return i_ == s_.size();
    }

  private:
    static constexpr int kMaxDepth = 128;

    [[nodiscard]] bool at_end() const { return i_ >= s_.size(); }
    [[nodiscard]] char peek() const { return at_end() ? '\0' : s_[i_]; }
    bool eat(char c) {
        if (at_end() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool eat_word(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    void skip_ws() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    bool value(int depth) {
        switch (peek()) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"':
                return string();
            case 't':
                return eat_word("true");
            case 'f':
                return eat_word("false");
            case 'n':
                return eat_word("null");
            default:
                return number();
        }
    }

    bool object(int depth) {
        if (depth > kMaxDepth) return false;
        ++i_;
        skip_ws();
        if (eat('}')) return true;
        for (;;) {
            skip_ws();
            if (!string()) return false;
            skip_ws();
            if (!eat(':')) return false;
            skip_ws();
            if (!value(depth)) return false;
            skip_ws();
            if (eat('}')) return true;
            if (!eat(',')) return false;
        }
    }

    bool array(int depth) {
        if (depth > kMaxDepth) return false;
        ++i_;
        skip_ws();
        if (eat(']')) return true;
        for (;;) {
            skip_ws();
            if (!value(depth)) return false;
            skip_ws();
            if (eat(']')) return true;
            if (!eat(',')) return false;
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u"; -1 when they are not there.
    long unit() {
        if (s_.size() - i_ < 4) return -1;
        long u = 0;
        for (int k = 0; k < 4; ++k) {
            int d = hex_digit(s_[i_ + static_cast<std::size_t>(k)]);
            if (d < 0) return -1;
            u = u * 16 + d;
        }
        i_ += 4;
        return u;
    }

    bool string() {
        if (!eat('"')) return false;
        for (;;) {
            if (at_end()) return false;
            const unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;  // UTF-8 is checked before this step
            if (at_end()) return false;
            const char e = s_[i_++];
            if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                e == 't')
                continue;
            if (e != 'u') return false;
            const long u = unit();
            if (u < 0) return false;
            if (u >= 0xDC00 && u <= 0xDFFF) return false;  // a low half alone
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (!eat('\\') || !eat('u')) return false;
                const long low = unit();
                if (low < 0xDC00 || low > 0xDFFF) return false;
            }
        }
    }

    bool digits() {
        const std::size_t start = i_;
        while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ > start;
    }

    bool number() {
        const std::size_t start = i_;
        eat('-');
        if (eat('0')) {
            // no leading zeros
        } else if (peek() >= '1' && peek() <= '9') {
            digits();
        } else {
            return false;
        }
        if (eat('.') && !digits()) return false;
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        const std::string text(s_.substr(start, i_ - start));
        return std::isfinite(std::strtod(text.c_str(), nullptr));
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

[[nodiscard]] inline bool is_strict_json(std::string_view text) {
    return StrictJson(text).whole_value();
}

}  // namespace kelo::oracle
