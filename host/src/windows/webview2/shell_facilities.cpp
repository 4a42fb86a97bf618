// The shell facilities of the page's commands on Windows: the opener
// (ShellExecuteExW, for addresses the shared check accepted) and the file
// and folder picker (IFileOpenDialog).

#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <shobjidl.h>

#include "../win_util.hpp"
#include "web_view.hpp"

namespace kelo::windows {

using nlohmann::json;

void WebViewHost::open_address(const std::string& url, std::shared_ptr<Caller> caller) {
    // Starting the default handler may take a while: not on the UI thread.
    run_on_new_thread([url, caller = std::move(caller)] {
        const HRESULT com =
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        const std::wstring address = win::to_wide(url).value_or(L"");
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // NOASYNC: the call returns once the handler has started; no error UI.
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = address.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (::ShellExecuteExW(&info)) {
            caller->reply(json(nullptr));
        } else {
            caller->reply(Failure{"failed to open address: " + win::error_text(::GetLastError())});
        }
        if (SUCCEEDED(com)) ::CoUninitialize();
    });
}

namespace {

std::string item_path(IShellItem* item) {
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return {};
    std::string text = win::to_utf8(path);
    ::CoTaskMemFree(path);
    return text;
}

// The dialog's choice: a path, a list of paths with `multiple`, or null.
json show_dialog(HWND owner, const FolderDialogOptions& options) {
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
        return nullptr;
    }
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog->GetOptions(&flags);
    flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    if (options.directory) flags |= FOS_PICKFOLDERS;
    if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
    dialog->SetOptions(flags);
    if (options.title) {
        if (auto title = win::to_wide(*options.title)) dialog->SetTitle(title->c_str());
    }
    if (options.default_path && !options.default_path->empty()) {
        ComPtr<IShellItem> folder;
        std::optional<std::wstring> path = win::to_wide(*options.default_path);
        if (path &&
            SUCCEEDED(::SHCreateItemFromParsingName(path->c_str(), nullptr, IID_IShellItem,
                                                    reinterpret_cast<void**>(folder.put())))) {
            dialog->SetFolder(folder.get());
        }
    }
    if (FAILED(dialog->Show(owner))) return nullptr;  // cancelled, or no dialog
    ComPtr<IShellItemArray> items;
    if (FAILED(dialog->GetResults(items.put()))) return nullptr;
    DWORD count = 0;
    items->GetCount(&count);
    json paths = json::array();
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(items->GetItemAt(i, item.put()))) {
            std::string path = item_path(item.get());
            if (!path.empty()) paths.push_back(path);
        }
    }
    if (paths.empty()) return nullptr;
    return options.multiple ? paths : paths.front();
}

}  // namespace

void WebViewHost::pick_path(const FolderDialogOptions& options, std::shared_ptr<Caller> caller) {
    // Show() runs a modal loop on the UI thread. This is called from the
    // WebMessageReceived handler, where WebView2 does not support a nested
    // loop: the dialog opens from the window's queue once the handler has
    // returned, and the answer goes when it closes. The shared command
    // refuses a second chooser meanwhile.
    window_->poster()([this, options, caller = std::move(caller)] {
        json chosen =
            window_->handle() != nullptr ? show_dialog(window_->handle(), options) : nullptr;
        caller->reply(std::move(chosen));
    });
}

// WebView2 hands the page's live regions to UI Automation itself, so Narrator
// and NVDA already hear every status the page announces there; raising a
// notification of our own as well would make them say each one twice.
void WebViewHost::announce(const std::string&) {}

}  // namespace kelo::windows
