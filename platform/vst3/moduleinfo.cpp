#include "platform/vst3/moduleinfo.h"

#include <fmt/format.h>

#include <cstring>
#include <vector>

#include "platform/vst3/strings.h"
#include "platform/vst3/uuid.h"

namespace moduleinfo {

using namespace vst3;

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                    out += fmt::format("\\u{:04x}", c);
                else
                    out += ch;
        }
    }
    out += '"';
    return out;
}

namespace {

std::string field(const char* s, size_t n) { return std::string(utf8::view(s, n)); }

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    while (!s.empty()) {
        size_t at = s.find(sep);
        std::string_view part = s.substr(0, at);
        if (!part.empty()) parts.emplace_back(part);
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return parts;
}

const char* flag(int32 flags, int32 bit) { return (flags & bit) ? "true" : "false"; }

}  // namespace

Result<std::string> write_json(IPluginFactory* factory, std::string_view module_name) {
    if (!factory) return Error{"no factory"};
    PFactoryInfo fi{};
    if (factory->getFactoryInfo(&fi) != kResultOk) return Error{"the factory gives no factory info"};
    IPluginFactory2* f2 = nullptr;
    factory->queryInterface(IPluginFactory2::iid.tuid(), reinterpret_cast<void**>(&f2));

    struct Class {
        std::string cid, category, name, vendor, version, sdk_version;
        std::vector<std::string> sub_categories;
        uint32 flags = 0;
        int32 cardinality = kManyInstances;
    };
    std::vector<Class> classes;
    int32 n = factory->countClasses();
    for (int32 i = 0; i < n; ++i) {
        Class c;
        uuid::Bytes cid{};
        PClassInfo2 info2{};
        if (f2 && f2->getClassInfo2(i, &info2) == kResultOk) {
            std::memcpy(cid.data(), info2.cid, 16);
            c.category = field(info2.category, sizeof info2.category);
            c.name = field(info2.name, sizeof info2.name);
            c.vendor = field(info2.vendor, sizeof info2.vendor);
            c.version = field(info2.version, sizeof info2.version);
            c.sdk_version = field(info2.sdk_version, sizeof info2.sdk_version);
            c.sub_categories = split(field(info2.sub_categories, sizeof info2.sub_categories), '|');
            c.flags = info2.class_flags;
            c.cardinality = info2.cardinality;
        } else {
            PClassInfo info{};
            if (factory->getClassInfo(i, &info) != kResultOk) {
                if (f2) f2->release();
                return Error{fmt::format("the factory gives no info for class {}", i)};
            }
            std::memcpy(cid.data(), info.cid, 16);
            c.category = field(info.category, sizeof info.category);
            c.name = field(info.name, sizeof info.name);
            c.vendor = field(fi.vendor, sizeof fi.vendor);
            c.cardinality = info.cardinality;
        }
        c.cid = uuid::cid_string(cid);
        classes.push_back(std::move(c));
    }
    if (f2) f2->release();
    if (classes.empty()) return Error{"the factory has no classes"};

    std::string out = "{\n";
    out += fmt::format("  \"Name\": {},\n", quote(module_name));
    out += fmt::format("  \"Version\": {},\n", quote(classes[0].version));
    out += "  \"Factory Info\": {\n";
    out += fmt::format("    \"Vendor\": {},\n", quote(field(fi.vendor, sizeof fi.vendor)));
    out += fmt::format("    \"URL\": {},\n", quote(field(fi.url, sizeof fi.url)));
    out += fmt::format("    \"E-Mail\": {},\n", quote(field(fi.email, sizeof fi.email)));
    out += "    \"Flags\": {\n";
    out += fmt::format("      \"Unicode\": {},\n", flag(fi.flags, PFactoryInfo::kUnicode));
    out += fmt::format("      \"Classes Discardable\": {},\n", flag(fi.flags, PFactoryInfo::kClassesDiscardable));
    out += fmt::format("      \"Component Non Discardable\": {}\n",
                       flag(fi.flags, PFactoryInfo::kComponentNonDiscardable));
    out += "    }\n  },\n";
    out += "  \"Compatibility\": [],\n";
    out += "  \"Classes\": [\n";
    for (size_t i = 0; i < classes.size(); ++i) {
        const Class& c = classes[i];
        std::string subs;
        for (size_t k = 0; k < c.sub_categories.size(); ++k)
            subs += (k ? ", " : "") + quote(c.sub_categories[k]);
        out += "    {\n";
        out += fmt::format("      \"CID\": {},\n", quote(c.cid));
        out += fmt::format("      \"Category\": {},\n", quote(c.category));
        out += fmt::format("      \"Name\": {},\n", quote(c.name));
        out += fmt::format("      \"Vendor\": {},\n", quote(c.vendor));
        out += fmt::format("      \"Version\": {},\n", quote(c.version));
        out += fmt::format("      \"SDKVersion\": {},\n", quote(c.sdk_version));
        out += fmt::format("      \"Sub Categories\": [{}],\n", subs);
        out += fmt::format("      \"Class Flags\": {},\n", c.flags);
        out += fmt::format("      \"Cardinality\": {},\n", c.cardinality);
        out += "      \"Snapshots\": []\n";
        out += i + 1 < classes.size() ? "    },\n" : "    }\n";
    }
    out += "  ]\n}\n";
    return out;
}

}  // namespace moduleinfo
