/*
 * Turns the page's dialog requests into native GTK file choosers and sends the choice back as
 * JSON. show() reads the options, sets up the chooser and returns without waiting; on_response
 * runs when the user has decided, resolves the reply and releases what show() created. Between the
 * two, the dialog and its Pending object are held by nothing but the signal connection and the
 * reference from creation.
 */
#include "reelhaven/hosts/gtk/dialogs.hpp"

#include <cctype>
#include <filesystem>

namespace reelhaven::hosts::gtk {

namespace {

struct Pending {
    dispatch::Responder reply;
    bool multiple = false;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    // Stays null for each response other than accept, so closing the window counts as a cancel.
    nlohmann::json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        if (pending->multiple) {
            answer = nlohmann::json::array();
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* n = names; n; n = n->next) {
                // GTK hands over both the list and its strings: each name is copied into the JSON
                // and then freed, and the list's nodes go afterwards.
                answer.push_back(static_cast<char*>(n->data));
                g_free(n->data);
            }
            g_slist_free(names);
        } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            answer = name;
            g_free(name);
        }
    }
    // File names are plain bytes and need not be UTF-8. With the replace handler such bytes become
    // replacement characters; the default would throw, here inside a callback called from C.
    pending->reply.resolve(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    delete pending;
    // Drops the reference held since show() created the dialog; nothing may use it afterwards.
    g_object_unref(dialog);
}

} // namespace

// Letters become a pair in brackets and other characters stay: "mp4" gives "*.[mM][pP]4" and
// "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]".
std::string any_case_pattern(std::string_view extension) {
    std::string out = "*.";
    for (char c : extension) {
        // The character functions are undefined for negative values, which a plain char may hold
        // for bytes above 127.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            out += '?'; // a glob character in an extension matches itself loosely rather than widely
        } else {
            out += c;
        }
    }
    return out;
}

void Dialogs::offer(web::PlatformServices& platform) {
    platform.offer("plugin:dialog|open",
                   [this](const nlohmann::json& args, dispatch::Responder reply) { show(args, std::move(reply), false); });
    platform.offer("plugin:dialog|save",
                   [this](const nlohmann::json& args, dispatch::Responder reply) { show(args, std::move(reply), true); });
}

void Dialogs::show(const nlohmann::json& args, dispatch::Responder reply, bool save) {
    // The options may come wrapped in an "options" object or lie directly in args. A missing key
    // or one of the wrong type reads as an empty text or false.
    const nlohmann::json options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    auto text = [&](const char* key) {
        auto it = options.find(key);
        return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto flag = [&](const char* key) {
        auto it = options.find(key);
        return it != options.end() && it->is_boolean() && it->get<bool>();
    };
    // Neither flag applies to saving, so a save dialog answers with a single path. When opening,
    // both may be set, which lets the user pick several folders.
    const bool directory = !save && flag("directory");
    const bool multiple = !save && flag("multiple");
    const auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                             : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    const auto title = text("title");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent_, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    // Filters match file names, so they are left out when folders are chosen. Entries that are not
    // objects are skipped.
    if (auto it = options.find("filters"); it != options.end() && it->is_array() && !directory) {
        for (const auto& f : *it) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
            if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
                for (const auto& e : *ext)
                    if (e.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(e.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(chooser, filter); // takes the filter
        }
    }
    const auto default_path = text("defaultPath");
    if (!default_path.empty()) {
        const std::filesystem::path p(default_path);
        std::error_code ec;
        // Saving splits the path: "/home/u/films.csv" opens "/home/u" with "films.csv" filled in,
        // while a bare "films.csv" only fills in the name.
        if (save) {
            if (p.is_absolute() && p.has_parent_path())
                gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        } else if (p.is_absolute() && std::filesystem::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        } else if (p.is_absolute()) {
            gtk_file_chooser_set_filename(chooser, p.c_str());
        }
    }
    // on_response sees only the dialog and this pointer, so the reply and the choice of list or
    // single path travel in it.
    auto* pending = new Pending{std::move(reply), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace reelhaven::hosts::gtk
