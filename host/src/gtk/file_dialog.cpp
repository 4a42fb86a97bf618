// The file dialog facility: GTK's native file and folder chooser.

#include "shell.hpp"

namespace kelo::gtk {

using nlohmann::json;

namespace {

struct PendingDialog {
    GtkFileChooserNative* chooser;
    bool multiple;
    std::shared_ptr<Caller> caller;
};

json chosen_paths(GtkFileChooser* chooser, bool multiple) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    json paths = json::array();
    for (GSList* item = files; item != nullptr; item = item->next) {
        paths.push_back(static_cast<char*>(item->data));
    }
    g_slist_free_full(files, g_free);
    if (paths.empty()) return nullptr;
    return multiple ? paths : paths.front();
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        result = chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple);
    }
    pending->caller->reply(result);
    g_object_unref(pending->chooser);
}

}  // namespace

void Shell::pick_path(const FolderDialogOptions& options, std::shared_ptr<Caller> caller) {
    const GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title =
        options.title ? *options.title : (options.directory ? "Select Folder" : "Open File");
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), window(), action, "_Select", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, options.multiple ? TRUE : FALSE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (options.default_path && !options.default_path->empty()) {
        const std::string& path = *options.default_path;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(files, path.c_str());
        } else {
            gtk_file_chooser_set_filename(files, path.c_str());
        }
    }
    auto* pending = new PendingDialog{chooser, options.multiple, std::move(caller)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace kelo::gtk
