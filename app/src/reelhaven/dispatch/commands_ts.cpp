#include "reelhaven/dispatch/commands_ts.hpp"

#include <set>

#include <fmt/format.h>

#include "reelhaven/dispatch/command_table.hpp"

namespace reelhaven::dispatch {

namespace {

constexpr std::string_view kEnums[] = {"UiLanguage", "Theme", "WatchlistSort", "ArtworkRole", "HashAlgorithm"};

std::string ts_type(const ArgType& t) {
    std::string base;
    switch (t.base) {
    case Base::String:
    case Base::Uuid:
    case Base::Path: base = "string"; break;
    case Base::Boolean: base = "boolean"; break;
    case Base::Byte:
    case Base::Count:
    case Base::Int32:
    case Base::Integer: base = "number"; break;
    case Base::WorkKind: base = "WorkKind"; break;
    case Base::Record:
        if (!enumeration_values(t.record).empty() || t.record == "TitleDisplay") base = std::string(t.record);
        else base = fmt::format("Rec<'{}'>", t.record);
        break;
    }
    if (t.array) base = (base.find(' ') != std::string::npos ? "(" + base + ")" : base) + "[]";
    if (t.optional) base += " | null";
    return base;
}

std::string_view notation(Base b) {
    switch (b) {
    case Base::String: return "string";
    case Base::Uuid: return "uuid";
    case Base::Path: return "path";
    case Base::Boolean: return "boolean";
    case Base::Byte: return "integer 0-255";
    case Base::Count: return "count";
    case Base::Int32: return "integer (32-bit)";
    case Base::Integer: return "integer";
    case Base::WorkKind: return "work kind";
    case Base::Record: return "record";
    }
    return "";
}

std::string arg_notation(const ArgType& t) {
    std::string s = t.base == Base::Record ? std::string(t.record) : std::string(notation(t.base));
    if (t.array) s = "array of " + s;
    if (t.optional) s = "optional " + s;
    return s;
}

std::string_view runs_text(Runs r) {
    switch (r) {
    case Runs::Call: return "call";
    case Runs::Task: return "task";
    case Runs::Pool: return "pool";
    }
    return "";
}

std::string ts_string(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

} // namespace

std::string render_commands_ts() {
    std::string out;
    out += "// Generated from the native command table (app/src/reelhaven/dispatch/command_table.cpp).\n";
    out += "// Do not edit: rebuild the target `commands_ts` to write it again; app tests check it is current.\n\n";

    out += "export type Runs = 'call' | 'task' | 'pool';\n";
    out += "export type WorkKind = 'movie' | 'series' | 'tv';\n";
    out += "export type TitleDisplay = string;\n";
    for (auto name : kEnums) {
        out += fmt::format("export type {} =", name);
        bool first = true;
        for (auto v : enumeration_values(name)) {
            out += first ? " " : " | ";
            out += ts_string(v);
            first = false;
        }
        out += ";\n";
    }
    out += "\n/** The records the page describes itself: add members by declaration merging. Unknown ones read as unknown. */\n";
    out += "export interface RecordTypes {}\n";
    out += "export type Rec<K extends string> = K extends keyof RecordTypes ? RecordTypes[K] : unknown;\n\n";

    out += "/** The raw body of a command that sends bytes; its arguments travel as request headers. */\n";
    out += "export type RawBody = Blob | ArrayBuffer | Uint8Array;\n\n";

    out += "/** The argument object of each command, keyed as the native reader expects. */\n";
    out += "export interface CommandArgs {\n";
    for (const auto& c : command_table()) {
        if (c.payload == Payload::Raw) {
            out += fmt::format("  {}: {{ image: RawBody; owner: Rec<'ArtworkOwner'>; role: ArtworkRole }};\n", c.name);
            continue;
        }
        if (c.args().empty()) {
            out += fmt::format("  {}: Record<string, never>;\n", c.name);
            continue;
        }
        out += fmt::format("  {}: {{", c.name);
        bool first = true;
        for (const auto& a : c.args()) {
            out += first ? " " : "; ";
            out += fmt::format("{}{}: {}", a.key, a.type.optional ? "?" : "", ts_type(a.type));
            first = false;
        }
        out += " };\n";
    }
    out += "}\n\n";
    out += "export type CommandName = keyof CommandArgs;\n\n";

    out += "export interface CommandInfo {\n";
    out += "  readonly args: readonly { readonly key: string; readonly type: string; readonly optional: boolean }[];\n";
    out += "  readonly runs: Runs;\n  readonly reply: string;\n  readonly raw: boolean;\n}\n\n";
    out += "/** Argument keys in the order read, how each command runs and what it replies. */\n";
    out += "export const commandTable: { readonly [K in CommandName]: CommandInfo } = {\n";
    for (const auto& c : command_table()) {
        out += fmt::format("  {}: {{ args: [", c.name);
        bool first = true;
        for (const auto& a : c.args()) {
            out += first ? "" : ", ";
            out += fmt::format("{{ key: {}, type: {}, optional: {} }}", ts_string(a.key),
                               ts_string(arg_notation(a.type)), a.type.optional ? "true" : "false");
            first = false;
        }
        out += fmt::format("], runs: {}, reply: {}, raw: {} }},\n", ts_string(runs_text(c.runs)), ts_string(c.reply),
                           c.payload == Payload::Raw ? "true" : "false");
    }
    out += "};\n\n";

    out += "/** The ten named events of the native side. */\n";
    out += "export const eventNames = [";
    bool first = true;
    for (auto e : event_names()) {
        out += first ? "" : ", ";
        out += ts_string(e);
        first = false;
    }
    out += "] as const;\n";
    out += "export type EventName = (typeof eventNames)[number];\n";
    return out;
}

} // namespace reelhaven::dispatch
