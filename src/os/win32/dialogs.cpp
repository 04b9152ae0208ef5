/*
 * Shows the shell's file-open dialog for one .iso file and returns its file system path, or
 * nothing when the person cancels or any COM step fails.
 */
#include "os/dialogs.h"

#include <windows.h>
#include <shobjidl.h>

#include "os/win32/wide.h"

namespace uxa::os {

std::optional<std::string> choose_image_file() {
    // The dialog is tried even if this init fails; only a successful init, S_FALSE included, is
    // balanced by CoUninitialize at the end.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::optional<std::string> chosen;
    IFileOpenDialog* dialog = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
        COMDLG_FILTERSPEC type = {L"Uxa image (*.iso)", L"*.iso"};
        dialog->SetFileTypes(1, &type);
        dialog->SetTitle(L"Choose the Uxa image");
        dialog->SetOptions(FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->Show(nullptr)) && SUCCEEDED(dialog->GetResult(&item))) {
            PWSTR path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                chosen = win::narrow(path);
                CoTaskMemFree(path);
            }
            item->Release();
        }
        dialog->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return chosen;
}

}  // namespace uxa::os
