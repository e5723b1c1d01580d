/*
 * Turns a snapshot file's bytes into a KVSnapshot, or into a refusal with one message.
 * ReadSnapshotFile reads the whole file and hands it to ParseSnapshot. ParseSnapshot drops a byte
 * order mark, checks that every byte is UTF-8, and then runs two passes. CJsonParser builds a
 * JsonValue tree under strict JSON rules, and CSnapshotMapper checks that tree against the
 * snapshot format: its members, types, limits and key names. Both passes keep only their first
 * error, so the message names the innermost failure. Nothing is returned in part: any failure
 * gives a KVSnapshotRead built by Refused.
 */
#include "engine/SnapshotReader.h"

#include <algorithm>
#include <new>
#include <set>
#include <utility>

#include "win/Result.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace {

// The deepest the format nests: the file, its extension list, an extension, a file type, its
// verb list, a verb.
constexpr int kMaxDepth = 6;

// The longest number the format has (a version, a set of problem flags).
constexpr size_t kMaxDigits = 9;

// Where the first byte that is not UTF-8 is; npos when every byte is. Overlong forms, surrogate
// halves and code points past U+10FFFF are refused, as the standard asks.
size_t FirstInvalidUtf8(std::string_view text) {
    // Read as unsigned bytes so that comparisons against 0x80 and above work even where char is
    // signed.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        // Only the second byte's allowed range depends on the lead byte; any later bytes must be
        // 80..BF.
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 needs A0 or more as its second byte; E0 80 80 would be an overlong form of
            // U+0000.
            if (lead == 0xE0) low = 0xA0;
            // ED stops at 9F, because ED A0 80 and above would encode the surrogates
            // U+D800..U+DFFF.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            // F0 starts at 90 to refuse overlong four-byte forms, and F4 stops at 8F so nothing
            // past U+10FFFF gets through.
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Continuation bytes 80..BF in lead position, C0, C1 and F5..FF all fail here.
            return i;
        }
        // A sequence cut off by the end of the text is reported at its lead byte.
        if (i + length > n) return i;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return i;
        for (size_t k = 2; k < length; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return i;
        i += length;
    }
    return std::string_view::npos;
}

// Only the field that matches `kind` carries meaning. `members` keeps the file's order, and Member
// below relies on names being unique.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    long number = 0;
    std::wstring text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::wstring, JsonValue>> members;
};

// Strict JSON of valid UTF-8: no comments, no trailing commas, whole numbers only, every string
// within the text limit, no member named twice, nesting no deeper than the format's.
class CJsonParser {
public:
    // Only a view is held, so the bytes must outlive the parser and the tree's parse.
    explicit CJsonParser(std::string_view text) : m_text(text) {}

    bool Parse(JsonValue& out) {
        SkipBlanks();
        // Depth 1 is the file's own object; each container inside it adds one.
        if (!Value(out, 1)) return false;
        SkipBlanks();
        // The whole text must be one value. Anything but blanks after it is refused.
        if (m_pos != m_text.size()) return Fail(L"text follows the end of the snapshot");
        return true;
    }
    const std::wstring& Error() const { return m_error; }

private:
    bool Fail(const std::wstring& what) {
        // Only the first failure is recorded. Callers return false straight up, so the deepest
        // message wins, with the byte offset where it was found.
        if (m_error.empty()) m_error = what + L" (at byte " + std::to_wstring(m_pos) + L")";
        return false;
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    // Returning '\0' at the end means every check below fails, and nothing reads past the text.
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    void SkipBlanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++m_pos;
    }
    bool Literal(const char* word) {
        const std::string_view w(word);
        // substr clamps at the end, so a cut-off word such as "tru" fails rather than overruns.
        if (m_text.substr(m_pos, w.size()) != w) return Fail(L"not JSON");
        m_pos += w.size();
        return true;
    }

    bool Value(JsonValue& out, int depth) {
        // The first character picks the kind. Anything unexpected, including '\0' at the end, goes
        // to Number, which reports "not JSON".
        switch (Peek()) {
            case '{': return Object(out, depth);
            case '[': return Array(out, depth);
            case '"': out.kind = JsonValue::Kind::String; return String(out.text);
            case 't': out.kind = JsonValue::Kind::Bool; out.boolean = true; return Literal("true");
            case 'f': out.kind = JsonValue::Kind::Bool; out.boolean = false; return Literal("false");
            case 'n': out.kind = JsonValue::Kind::Null; return Literal("null");
            default: return Number(out);
        }
    }

    bool Object(JsonValue& out, int depth) {
        // With the file at 1, the extension list is at 2, an extension at 3, a type at 4, its verb
        // list at 5 and a verb at 6. A container at 7 is refused, while texts and numbers are not
        // counted.
        if (depth > kMaxDepth) return Fail(L"nesting deeper than the format has");
        out.kind = JsonValue::Kind::Object;
        ++m_pos;
        SkipBlanks();
        if (Peek() == '}') {
            ++m_pos;
            return true;
        }
        // Names are unique per object only; the same name in two sibling objects is fine.
        std::set<std::wstring> names;
        for (;;) {
            SkipBlanks();
            if (Peek() != '"') return Fail(L"a member name was expected");
            std::wstring name;
            if (!String(name)) return false;
            if (!names.insert(name).second) return Fail(L"the member \"" + name + L"\" appears twice");
            SkipBlanks();
            if (Peek() != ':') return Fail(L"a colon was expected");
            ++m_pos;
            SkipBlanks();
            JsonValue value;
            if (!Value(value, depth + 1)) return false;
            out.members.emplace_back(std::move(name), std::move(value));
            SkipBlanks();
            // After a comma the loop demands a member name, so a trailing comma as in {"a":1,} is
            // refused.
            if (Peek() == ',') {
                ++m_pos;
                continue;
            }
            if (Peek() == '}') {
                ++m_pos;
                return true;
            }
            return Fail(L"a comma or a closing brace was expected");
        }
    }

    bool Array(JsonValue& out, int depth) {
        if (depth > kMaxDepth) return Fail(L"nesting deeper than the format has");
        out.kind = JsonValue::Kind::Array;
        ++m_pos;
        SkipBlanks();
        if (Peek() == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            SkipBlanks();
            JsonValue item;
            // After a trailing comma ']' reaches Value, falls to Number and fails as "not JSON".
            if (!Value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            SkipBlanks();
            if (Peek() == ',') {
                ++m_pos;
                continue;
            }
            if (Peek() == ']') {
                ++m_pos;
                return true;
            }
            return Fail(L"a comma or a closing bracket was expected");
        }
    }

    bool Number(JsonValue& out) {
        out.kind = JsonValue::Kind::Number;
        const size_t start = m_pos;
        bool negative = false;
        if (Peek() == '-') {
            negative = true;
            ++m_pos;
        }
        if (Peek() < '0' || Peek() > '9') return Fail(L"not JSON");
        // "0" alone is accepted, but "01" and "-01" are refused as JSON requires.
        if (Peek() == '0' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] >= '0' && m_text[m_pos + 1] <= '9')
            return Fail(L"a number with a leading zero");
        long value = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            // m_pos - start counts the sign too. With kMaxDigits 9, the tenth digit of a positive
            // number fails, so 999999999 is the largest accepted and always fits in a long.
            if (m_pos - start >= kMaxDigits + (negative ? 1 : 0)) return Fail(L"a number out of range");
            value = value * 10 + (Peek() - '0');
            ++m_pos;
        }
        // A fraction or exponent is refused outright rather than truncated.
        if (Peek() == '.' || Peek() == 'e' || Peek() == 'E') return Fail(L"a number that is not a whole number");
        out.number = negative ? -value : value;
        return true;
    }

    int HexDigit(char c) const {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The caller has already seen the opening quote.
    bool String(std::wstring& out) {
        ++m_pos;  // the opening quote
        out.clear();
        for (;;) {
            if (AtEnd()) return Fail(L"a text without its closing quote");
            // The limit counts wchar_t units and is checked before each character. The check at
            // the closing quote catches a text whose last character took it over.
            if (out.size() > kMaxSnapshotTextChars)
                return Fail(L"a text longer than " + std::to_wstring(kMaxSnapshotTextChars) + L" characters");
            const unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                if (out.size() > kMaxSnapshotTextChars)
                    return Fail(L"a text longer than " + std::to_wstring(kMaxSnapshotTextChars) + L" characters");
                return true;
            }
            // Raw bytes below 0x20 must arrive escaped, as JSON demands.
            if (c < 0x20) return Fail(L"a control character inside a text");
            if (c == '\\') {
                ++m_pos;
                // At the end of the text Peek gives '\0', which falls to the unknown escape case.
                const char e = Peek();
                ++m_pos;
                switch (e) {
                    case '"': out += L'"'; break;
                    case '\\': out += L'\\'; break;
                    case '/': out += L'/'; break;
                    case 'b': out += L'\b'; break;
                    case 'f': out += L'\f'; break;
                    case 'n': out += L'\n'; break;
                    case 'r': out += L'\r'; break;
                    case 't': out += L'\t'; break;
                    case 'u': {
                        if (m_pos + 4 > m_text.size()) return Fail(L"a broken \\u escape");
                        unsigned unit = 0;
                        for (int k = 0; k < 4; ++k) {
                            const int digit = HexDigit(m_text[m_pos + k]);
                            if (digit < 0) return Fail(L"a broken \\u escape");
                            unit = unit * 16 + static_cast<unsigned>(digit);
                        }
                        m_pos += 4;
                        // A registry text may hold half a surrogate pair; the escape carries it
                        // exactly, so it is kept as it was.
                        out += static_cast<wchar_t>(unit);
                        break;
                    }
                    // Stepping back makes the reported byte the escape letter itself.
                    default: --m_pos; return Fail(L"an unknown escape");
                }
                continue;
            }
            // Valid UTF-8 (checked before parsing): one character of 1 to 4 bytes.
            const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            unsigned long point = length == 1 ? c : length == 2 ? (c & 0x1Fu) : length == 3 ? (c & 0x0Fu) : (c & 0x07u);
            for (size_t k = 1; k < length; ++k)
                point = (point << 6) | (static_cast<unsigned char>(m_text[m_pos + k]) & 0x3Fu);
            // A code point past the BMP becomes a UTF-16 pair. For U+1F600 the offset is 0xF600,
            // giving D800+0x3D = D83D and DC00+0x200 = DE00.
            if (point >= 0x10000) {
                point -= 0x10000;
                out += static_cast<wchar_t>(0xD800 + (point >> 10));
                out += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
            } else {
                out += static_cast<wchar_t>(point);
            }
            m_pos += length;
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
    std::wstring m_error;
};

// ---- The format on top of the JSON ----

class CSnapshotMapper {
public:
    // The checks run in a fixed order: the shape of the root, the format tag, the version, the
    // allowed members, `created`, and then each extension in turn.
    bool Map(const JsonValue& root, KVSnapshot& out) {
        if (root.kind != JsonValue::Kind::Object) return Fail(L"", L"the snapshot is not a JSON object");
        // The format and version first: a file of another kind is named as such, not as a list
        // of members it lacks.
        const JsonValue* format = Member(root, L"format");
        if (!format || format->kind != JsonValue::Kind::String || format->text != L"kavendor-snapshot")
            return Fail(L"", L"the file is not a Kavendor snapshot (its \"format\" is not \"kavendor-snapshot\")");
        const JsonValue* version = Member(root, L"version");
        if (!version || version->kind != JsonValue::Kind::Number)
            return Fail(L"", L"the snapshot has no version number");
        // Only kSnapshotVersion itself is read; any older or newer number is refused by name.
        if (version->number != kSnapshotVersion)
            return Fail(L"", L"snapshot version " + std::to_wstring(version->number) + L" is not one this program reads");
        out.version = static_cast<int>(version->number);
        if (!OnlyMembers(root, {L"format", L"version", L"created", L"extensions"}, L"the snapshot")) return false;
        // `created` is held to the key-name limit, not the longer text limit.
        if (!Text(root, L"created", kMaxSnapshotKeyNameChars, L"the snapshot", out.created)) return false;
        const JsonValue* list = Required(root, L"extensions", JsonValue::Kind::Array, L"the snapshot");
        if (!list) return false;
        std::set<std::wstring> seen;
        out.extensions.reserve(list->items.size());
        for (size_t i = 0; i < list->items.size(); ++i) {
            KVSnapshotExtension extension;
            if (!Extension(list->items[i], i, extension)) return false;
            // Duplicates are found after win::ToLower, matching how names that differ only in case
            // are treated here.
            if (!seen.insert(win::ToLower(extension.extension)).second)
                return Fail(L"", L"the extension \"" + extension.extension + L"\" appears twice");
            out.extensions.push_back(std::move(extension));
        }
        return true;
    }
    const std::wstring& Error() const { return m_error; }

private:
    bool Fail(const std::wstring& where, const std::wstring& what) {
        // `where` prefixes the message, for example "extension \".txt\", userChoice: the member
        // \"verbs\" is missing".
        if (m_error.empty()) m_error = where.empty() ? what : where + L": " + what;
        return false;
    }
    static const JsonValue* Member(const JsonValue& object, const wchar_t* name) {
        // The first match is the only match, because the parser already refused duplicate names.
        for (const auto& [key, value] : object.members)
            if (key == name) return &value;
        return nullptr;
    }
    bool OnlyMembers(const JsonValue& object, std::initializer_list<const wchar_t*> names, const std::wstring& where) {
        for (const auto& [key, value] : object.members) {
            bool known = false;
            for (const wchar_t* name : names) known = known || key == name;
            if (!known) return Fail(where, L"unknown member \"" + key + L"\"");
        }
        return true;
    }
    const JsonValue* Required(const JsonValue& object, const wchar_t* name, JsonValue::Kind kind,
                              const std::wstring& where) {
        const JsonValue* value = Member(object, name);
        // The comma expression records the failure and still returns nullptr, so callers test the
        // pointer alone.
        if (!value) return Fail(where, std::wstring(L"the member \"") + name + L"\" is missing"), nullptr;
        if (value->kind != kind) return Fail(where, std::wstring(L"the member \"") + name + L"\" has the wrong type"), nullptr;
        return value;
    }
    // A text within `limit` characters and without control characters.
    bool CheckText(const std::wstring& text, size_t limit, const std::wstring& where, const std::wstring& what) {
        if (text.size() > limit)
            return Fail(where, what + L" is longer than " + std::to_wstring(limit) + L" characters");
        return true;
    }
    bool Text(const JsonValue& object, const wchar_t* name, size_t limit, const std::wstring& where,
              std::wstring& out) {
        const JsonValue* value = Required(object, name, JsonValue::Kind::String, where);
        if (!value || !CheckText(value->text, limit, where, std::wstring(L"\"") + name + L"\"")) return false;
        out = value->text;
        return true;
    }
    bool Flag(const JsonValue& object, const wchar_t* name, const std::wstring& where, bool& out) {
        const JsonValue* value = Required(object, name, JsonValue::Kind::Bool, where);
        if (!value) return false;
        out = value->boolean;
        return true;
    }
    // Counts DEL (0x7F) as well as everything below 0x20.
    static bool HasControl(const std::wstring& text) {
        for (wchar_t c : text)
            if (c < 0x20 || c == 0x7F) return true;
        return false;
    }
    // A name that can be one registry key: not empty and within the limit. An extension name
    // is checked further (a dot first, no backslash, no control character); a verb is one key
    // and has no backslash; a ProgID may be a path below the classes root ("Applications\x.exe")
    // but has no empty step. Other control characters are kept: the registry holds them, and
    // the snapshot carries them escaped.
    enum class NameKind { Extension, ProgId, Verb };
    bool KeyName(const std::wstring& name, NameKind kind, const std::wstring& where, const std::wstring& what) {
        // Emptiness is tested first, so an empty name gets "is empty" rather than a later message.
        if (name.empty()) return Fail(where, what + L" is empty");
        if (!CheckText(name, kMaxSnapshotKeyNameChars, where, what)) return false;
        if (kind == NameKind::Extension && HasControl(name)) return Fail(where, what + L" holds a control character");
        if (kind != NameKind::ProgId && name.find(L'\\') != std::wstring::npos)
            return Fail(where, what + L" holds a backslash");
        // A ProgID may hold backslashes as separators, but not at either end and never two in a
        // row, so no step of the path is empty.
        if (kind == NameKind::ProgId &&
            (name.front() == L'\\' || name.back() == L'\\' || name.find(L"\\\\") != std::wstring::npos))
            return Fail(where, what + L" is not a key path");
        // A lone "." is refused: at least one character must follow the dot.
        if (kind == NameKind::Extension && (name.size() < 2 || name.front() != L'.'))
            return Fail(where, what + L" is not a dot and a name");
        return true;
    }

    bool Extension(const JsonValue& value, size_t index, KVSnapshotExtension& out) {
        // Until the name is checked, the extension is named by its 1-based place in the list.
        std::wstring where = L"extension " + std::to_wstring(index + 1);
        if (value.kind != JsonValue::Kind::Object) return Fail(where, L"not an object");
        if (!Text(value, L"extension", kMaxSnapshotKeyNameChars, where, out.extension)) return false;
        if (!KeyName(out.extension, NameKind::Extension, where, L"the extension name")) return false;
        where = L"extension \"" + out.extension + L"\"";
        if (!OnlyMembers(value, {L"extension", L"problems", L"noOpen", L"program", L"classesDefault", L"userChoice",
                                 L"classesOpenWith", L"userOpenWith"},
                         where))
            return false;
        const JsonValue* problems = Required(value, L"problems", JsonValue::Kind::Number, where);
        if (!problems) return false;
        // Any whole number from 0 through 31 is accepted, and anything else is refused.
        if (problems->number < 0 || problems->number > 31) return Fail(where, L"\"problems\" is out of range");
        out.problems = static_cast<unsigned>(problems->number);
        if (!Flag(value, L"noOpen", where, out.noOpen)) return false;
        if (!Text(value, L"program", kMaxSnapshotTextChars, where, out.program)) return false;
        if (!Type(value, L"classesDefault", where, out.classesDefault)) return false;
        if (!Type(value, L"userChoice", where, out.userChoice)) return false;
        if (!ProgIds(value, L"classesOpenWith", where, out.classesOpenWith)) return false;
        return ProgIds(value, L"userOpenWith", where, out.userOpenWith);
    }

    bool Type(const JsonValue& owner, const wchar_t* name, const std::wstring& ownerWhere, KVSnapshotType& out) {
        const JsonValue* value = Member(owner, name);
        if (!value) return Fail(ownerWhere, std::wstring(L"the member \"") + name + L"\" is missing");
        // A null type is accepted and leaves `out` as the caller built it.
        if (value->kind == JsonValue::Kind::Null) return true;
        const std::wstring where = ownerWhere + L", " + name;
        if (value->kind != JsonValue::Kind::Object) return Fail(where, L"not an object or null");
        if (!OnlyMembers(*value, {L"progId", L"effectiveProgId", L"defaultVerb", L"command", L"program", L"broken",
                                  L"verbs"},
                         where))
            return false;
        // `present` is set before the members are checked. If a later check fails, the whole read
        // is refused anyway.
        out.present = true;
        if (!Text(*value, L"progId", kMaxSnapshotKeyNameChars, where, out.progId) ||
            !KeyName(out.progId, NameKind::ProgId, where, L"the ProgID"))
            return false;
        if (!Text(*value, L"effectiveProgId", kMaxSnapshotKeyNameChars, where, out.effectiveProgId)) return false;
        // An empty effective ProgID is allowed; a non-empty one must be a key path.
        if (!out.effectiveProgId.empty() && !KeyName(out.effectiveProgId, NameKind::ProgId, where, L"the effective ProgID"))
            return false;
        if (!Text(*value, L"defaultVerb", kMaxSnapshotKeyNameChars, where, out.defaultVerb)) return false;
        // An empty default verb is allowed; a non-empty one must be a single key name.
        if (!out.defaultVerb.empty() && !KeyName(out.defaultVerb, NameKind::Verb, where, L"the default verb")) return false;
        if (!Text(*value, L"command", kMaxSnapshotTextChars, where, out.command) ||
            !Text(*value, L"program", kMaxSnapshotTextChars, where, out.program) ||
            !Flag(*value, L"broken", where, out.broken))
            return false;
        const JsonValue* verbs = Required(*value, L"verbs", JsonValue::Kind::Array, where);
        if (!verbs) return false;
        std::set<std::wstring> seen;
        for (const JsonValue& item : verbs->items) {
            if (item.kind != JsonValue::Kind::Object) return Fail(where, L"a verb is not an object");
            if (!OnlyMembers(item, {L"name", L"command", L"program"}, where + L", a verb")) return false;
            KVSnapshotVerb verb;
            if (!Text(item, L"name", kMaxSnapshotKeyNameChars, where, verb.name) ||
                !KeyName(verb.name, NameKind::Verb, where, L"a verb name"))
                return false;
            const std::wstring verbWhere = where + L", verb \"" + verb.name + L"\"";
            // Verb names clash regardless of case, like extension names.
            if (!seen.insert(win::ToLower(verb.name)).second) return Fail(verbWhere, L"the verb appears twice");
            if (!Text(item, L"command", kMaxSnapshotTextChars, verbWhere, verb.command) ||
                !Text(item, L"program", kMaxSnapshotTextChars, verbWhere, verb.program))
                return false;
            out.verbs.push_back(std::move(verb));
        }
        return true;
    }

    bool ProgIds(const JsonValue& owner, const wchar_t* name, const std::wstring& ownerWhere,
                 std::vector<std::wstring>& out) {
        // The list is required even when it holds no entries, and each entry must be a valid
        // ProgID path.
        const JsonValue* list = Required(owner, name, JsonValue::Kind::Array, ownerWhere);
        if (!list) return false;
        const std::wstring where = ownerWhere + L", " + name;
        for (const JsonValue& item : list->items) {
            if (item.kind != JsonValue::Kind::String) return Fail(where, L"an entry is not a text");
            if (!KeyName(item.text, NameKind::ProgId, where, L"a ProgID")) return false;
            out.push_back(item.text);
        }
        return true;
    }

    std::wstring m_error;
};

// A failed result carries only its message. ParseSnapshot sets `ok` only on full success.
KVSnapshotRead Refused(const std::wstring& why) {
    KVSnapshotRead read;
    read.error = why;
    return read;
}

}  // namespace

KVSnapshotRead ParseSnapshot(std::string_view bytes) {
    try {
        // The size limit is applied before the byte order mark is removed, so the mark counts
        // toward it.
        if (bytes.size() > kMaxSnapshotBytes) return Refused(L"the snapshot is larger than 64 MB");
        // A byte order mark is what an editor may add; it is no part of the text.
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        // This check must come before the parser, because CJsonParser::String decodes multi-byte
        // characters without checking them again.
        const size_t bad = FirstInvalidUtf8(bytes);
        if (bad != std::string_view::npos)
            return Refused(L"the snapshot is not valid UTF-8 (at byte " + std::to_wstring(bad) + L")");
        JsonValue root;
        CJsonParser parser(bytes);
        // An empty file reaches Number through Value and is refused as "not JSON".
        if (!parser.Parse(root)) return Refused(L"the snapshot is not valid JSON: " + parser.Error());
        KVSnapshotRead read;
        CSnapshotMapper mapper;
        // The mapper writes straight into read.snapshot, but a refusal returns a fresh
        // KVSnapshotRead instead.
        if (!mapper.Map(root, read.snapshot)) return Refused(mapper.Error());
        read.ok = true;
        return read;
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        return Refused(L"out of memory while reading the snapshot");
    }
}

KVSnapshotRead ReadSnapshotFile(const std::wstring& path) {
    // FILE_SHARE_READ lets others read the file while it is open, but not write to it.
    win::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Refused(L"the snapshot \"" + path + L"\" cannot be opened (error " +
                              std::to_wstring(::GetLastError()) + L")");
    // Pipes, consoles and other devices are refused before their size is asked for.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Refused(L"the snapshot \"" + path + L"\" is not a file");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return Refused(L"the size of the snapshot cannot be read");
    if (static_cast<unsigned long long>(size.QuadPart) > kMaxSnapshotBytes)
        return Refused(L"the snapshot is larger than 64 MB");
    try {
        // The buffer is sized once from the file's size. A zero-length file skips the loop.
        std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD read = 0;
            // ReadFile takes a DWORD count, so the file is read in chunks of at most 1 MB (1u <<
            // 20 bytes).
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
            // A read that returns zero bytes before the buffer is full means the file shrank.
            if (!::ReadFile(file.get(), bytes.data() + done, chunk, &read, nullptr) || read == 0)
                return Refused(L"the snapshot \"" + path + L"\" could not be read whole");
            done += read;
        }
        // A file that grew since its size was taken is not read in part.
        char extra = 0;
        DWORD more = 0;
        // A further one-byte read succeeds only if the file now holds more than the size taken
        // earlier.
        if (::ReadFile(file.get(), &extra, 1, &more, nullptr) && more != 0)
            return Refused(L"the snapshot \"" + path + L"\" changed while it was read");
        return ParseSnapshot(bytes);
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        return Refused(L"out of memory while reading the snapshot");
    }
}
