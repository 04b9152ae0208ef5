// The Windows page host: a frameless window holding one WebView2 web view.
// The page comes from a private *.localhost origin answered by the asset
// server, never by the network; everything here runs on the main thread.
#include "os/page_host.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>

#include "os/files.h"
#include "os/win32/webview2.h"
#include "os/win32/webview_loader.h"
#include "os/win32/wide.h"

namespace uxa::os {

namespace {

// Every page address must start with this; requests under it are answered by serve.
constexpr const wchar_t* kOrigin = L"http://uxa-setup.localhost/";
constexpr const wchar_t* kClass = L"UxaSetupWindow";
// Posted to the window to drain the queue of UI events.
constexpr UINT kUiEvent = WM_APP + 1;
// Size at 96 DPI; scaled_size multiplies it for the monitor.
constexpr int kWidth = 920, kHeight = 640;

// Installed before any page script: the page's one way to send a command.
constexpr const wchar_t* kBridge =
    L"(() => { const postMessage = (text) => window.chrome.webview.postMessage(String(text));"
    L" Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }), writable: false,"
    L" configurable: false }); })();";

// Our handlers: IUnknown and the one Invoke of the interface they are made for.
template <class... Args>
class Callback final : public wv2::Handler {
public:
    // Wraps a function as a handler for one interface id; Invoke passes its arguments straight to
    // the function.
    Callback(const IID& iid, std::function<HRESULT(Args...)> f) : iid_(iid), f_(std::move(f)) {}
    // The handler's own interface, IUnknown, and agility (it is called on the thread that made it).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IAgileObject) && !IsEqualIID(iid, iid_)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    virtual HRESULT STDMETHODCALLTYPE Invoke(Args... args) { return f_(args...); }

private:
    IID iid_;
    std::function<HRESULT(Args...)> f_;
    // Starts at 1, the reference held by Made.
    ULONG refs_ = 1;
};

// A new handler for one call: WebView2 takes its own reference when it keeps
// it, and ours goes at the end of the call's statement.
class Made {
public:
    // Holds the creator's reference for the length of the call; WebView2 adds its own if it keeps
    // the handler.
    explicit Made(wv2::Handler* handler) : handler_(handler) {}
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    ~Made() { handler_->Release(); }
    // Lets a Made be passed where a handler pointer is expected.
    operator wv2::Handler*() const { return handler_; }

private:
    wv2::Handler* handler_;
};

// type_identity keeps the function from deducing Args, so the explicit Args decide the signature
// and a lambda converts to it.
template <class... Args>
Made callback(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> f) {
    return Made(new Callback<Args...>(iid, std::move(f)));
}

// All of the host's state, in one global; COM pointers are held with a reference taken by the
// creation callbacks.
struct Host {
    HWND window = nullptr;
    PageHostHooks hooks;
    wv2::Environment* environment = nullptr;
    wv2::Controller* controller = nullptr;
    wv2::WebView* webview = nullptr;
    std::string failure;  // set when nothing can be shown

    // Guards events and ended, which send_ui_event uses from any thread, and the window it reads
    // with them.
    std::mutex lock;
    std::deque<UiEvent> events;
    bool ended = false;
};
Host g_host;

std::string take_string(LPWSTR text) {
    if (!text) return {};
    std::string out = win::narrow(text);
    CoTaskMemFree(text);
    return out;
}

// Records why nothing can be shown and ends the message loop; run_page_host returns the reason.
void fail(std::string reason) {
    g_host.failure = std::move(reason);
    PostQuitMessage(0);
}

// Marks the host ended so later events are dropped, then ends the process.
[[noreturn]] void end_process() {
    {
        std::lock_guard lock(g_host.lock);
        g_host.ended = true;
    }
    ExitProcess(0);
}

// Does nothing before the web view exists; the script's result is ignored.
void run_script(const std::string& script) {
    if (!g_host.webview || script.empty()) return;
    g_host.webview->ExecuteScript(win::wide(script).c_str(),
                                  callback<HRESULT, LPCWSTR>(wv2::kIidExecuteScriptCompleted,
                                                             [](HRESULT, LPCWSTR) { return S_OK; }));
}

// Runs the snapshot's script, then captures the view as PNG into the file; the stream is released
// in the completion callback, so it stays open until the capture is done.
void snapshot(const ui::Snapshot& snap) {
    run_script(snap.script);
    if (!snap.path || !g_host.webview) return;
    IStream* stream = nullptr;
    if (FAILED(SHCreateStreamOnFileEx(win::long_path(*snap.path).c_str(), STGM_CREATE | STGM_WRITE, FILE_ATTRIBUTE_NORMAL,
                                      TRUE, nullptr, &stream)))
        return;
    g_host.webview->CapturePreview(wv2::kPng, stream,
                                   callback<HRESULT>(wv2::kIidCapturePreviewCompleted, [stream](HRESULT) {
                                       stream->Release();
                                       return S_OK;
                                   }));
}

void handle(const UiEvent& event) {
    if (auto* script = std::get_if<ui::Script>(&event)) {
        // The page gets the JSON only if it has set up window.uxa.
        run_script("window.uxa && window.uxa.receive(" + script->json + ")");
    } else if (auto* snap = std::get_if<ui::Snapshot>(&event)) {
        snapshot(*snap);
    } else if (std::holds_alternative<ui::Drag>(event)) {
        POINT pt;
        GetCursorPos(&pt);
        ReleaseCapture();
        // Releasing capture and posting a caption button-down makes Windows start moving the
        // frameless window as if its caption were dragged.
        PostMessageW(g_host.window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
    } else if (std::holds_alternative<ui::Minimize>(event)) {
        ShowWindow(g_host.window, SW_MINIMIZE);
    } else if (std::holds_alternative<ui::Close>(event)) {
        g_host.hooks.close();
        end_process();
    }
}

// Sizes the view to the whole client area; before the controller exists it does nothing.
void fit_view() {
    if (!g_host.controller) return;
    RECT r;
    GetClientRect(g_host.window, &r);
    g_host.controller->put_Bounds(r);
}

// An empty body is sent as no stream; headers go only with status 200. Returns false when the
// response can't be made or set, and releases its own references either way.
bool respond(wv2::WebResourceRequestedEventArgs* args, const Asset& asset) {
    IStream* body = asset.body.empty() ? nullptr
                                       : SHCreateMemStream(reinterpret_cast<const BYTE*>(asset.body.data()),
                                                           static_cast<UINT>(asset.body.size()));
    if (!asset.body.empty() && !body) return false;
    std::wstring headers = asset.status == 200
                               ? L"Content-Type: " + win::wide(asset.content_type) + L"\r\nCache-Control: no-store"
                               : L"";
    wv2::WebResourceResponse* response = nullptr;
    bool made = SUCCEEDED(g_host.environment->CreateWebResourceResponse(
                    body, asset.status, asset.status == 200 ? L"OK" : L"Not Found", headers.c_str(), &response)) &&
                response;
    bool put = made && SUCCEEDED(args->put_Response(response));
    if (response) response->Release();
    if (body) body->Release();
    return put;
}

// Every request under the origin is answered here: one that can't be read, or
// whose answer can't be made, gets a 404, so that none goes on to the network.
HRESULT serve(wv2::WebResourceRequestedEventArgs* args) {
    std::string address;
    wv2::WebResourceRequest* request = nullptr;
    if (SUCCEEDED(args->get_Request(&request)) && request) {
        LPWSTR uri = nullptr;
        if (SUCCEEDED(request->get_Uri(&uri))) address = take_string(uri);
        request->Release();
    }
    std::string origin = win::narrow(kOrigin);
    // The asset server takes the path with its query, from the "/" after the host.
    Asset asset = address.starts_with(origin) ? g_host.hooks.serve(address.substr(origin.size() - 1)) : Asset{};
    // A failed answer is retried with an empty Asset, unless the failed one was already a 404.
    if (!respond(args, asset) && asset.status != 404) respond(args, Asset{});
    return S_OK;
}

bool set_up_view() {
    wv2::WebView* view = g_host.webview;
    wv2::Controller2* controller2 = nullptr;
    if (SUCCEEDED(g_host.controller->QueryInterface(wv2::kIidController2, reinterpret_cast<void**>(&controller2)))) {
        // The same color as the window's brush, so the area shows no other color before the page
        // paints.
        controller2->put_DefaultBackgroundColor(wv2::Color{255, 244, 242, 238});
        controller2->Release();
    }
    wv2::EventToken token;
    // Added before navigation, so the bridge is present for the first document.
    view->AddScriptToExecuteOnDocumentCreated(
        kBridge, callback<HRESULT, LPCWSTR>(wv2::kIidAddScriptCompleted, [](HRESULT, LPCWSTR) { return S_OK; }));
    std::wstring filter = std::wstring(kOrigin) + L"*";
    // Unfiltered, the page's requests would go past Setup to the network: no page then.
    HRESULT filtered = view->AddWebResourceRequestedFilter(filter.c_str(), wv2::kAllResources);
    if (SUCCEEDED(filtered))
        filtered = view->add_WebResourceRequested(
            callback<wv2::WebView*, wv2::WebResourceRequestedEventArgs*>(
                wv2::kIidWebResourceRequested, [](wv2::WebView*, wv2::WebResourceRequestedEventArgs* a) { return serve(a); }),
            &token);
    if (FAILED(filtered)) {
        fail("Setup couldn't take charge of its web view's requests (" +
             win::error_text(static_cast<DWORD>(filtered)) + ")");
        return false;
    }
    // Cancels any navigation outside the origin.
    view->add_NavigationStarting(callback<wv2::WebView*, wv2::NavigationStartingEventArgs*>(
                                     wv2::kIidNavigationStarting, [](wv2::WebView*, wv2::NavigationStartingEventArgs* a) {
                                         LPWSTR uri = nullptr;
                                         a->get_Uri(&uri);
                                         // Only addresses under the origin, its closing "/" included.
                                         if (!take_string(uri).starts_with(win::narrow(kOrigin))) a->put_Cancel(TRUE);
                                         return S_OK;
                                     }),
                                 &token);
    // No new window opens; its address goes to the open_link hook.
    view->add_NewWindowRequested(callback<wv2::WebView*, wv2::NewWindowRequestedEventArgs*>(
                                     wv2::kIidNewWindowRequested, [](wv2::WebView*, wv2::NewWindowRequestedEventArgs* a) {
                                         LPWSTR uri = nullptr;
                                         a->get_Uri(&uri);
                                         a->put_Handled(TRUE);
                                         g_host.hooks.open_link(take_string(uri));
                                         return S_OK;
                                     }),
                                 &token);
    // Only string messages reach the command hook.
    view->add_WebMessageReceived(callback<wv2::WebView*, wv2::WebMessageReceivedEventArgs*>(
                                     wv2::kIidWebMessageReceived, [](wv2::WebView*, wv2::WebMessageReceivedEventArgs* a) {
                                         LPWSTR text = nullptr;
                                         if (SUCCEEDED(a->TryGetWebMessageAsString(&text)))
                                             g_host.hooks.command(take_string(text));
                                         return S_OK;
                                     }),
                                 &token);
    fit_view();
    // Navigation starts only after the filter and handlers are in place.
    view->Navigate(kOrigin);
    return true;
}

// Keeps the controller with its own reference and takes the view from it; the window is shown only
// when the view is fully set up.
HRESULT controller_created(HRESULT result, wv2::Controller* controller) {
    if (FAILED(result) || !controller) {
        fail("Setup couldn't create its web view (" + win::error_text(static_cast<DWORD>(result)) + ")");
        return S_OK;
    }
    controller->AddRef();
    g_host.controller = controller;
    if (FAILED(controller->get_CoreWebView2(&g_host.webview)) || !g_host.webview) {
        fail("Setup couldn't reach its web view");
        return S_OK;
    }
    if (set_up_view()) ShowWindow(g_host.window, SW_SHOW);
    return S_OK;
}

// Keeps the environment, which respond needs to make responses, then asks for a controller on the
// window.
HRESULT environment_created(HRESULT result, wv2::Environment* environment) {
    if (FAILED(result) || !environment) {
        fail("Microsoft Edge WebView2 Runtime isn't there or couldn't start (" +
             win::error_text(static_cast<DWORD>(result)) + ")");
        return S_OK;
    }
    environment->AddRef();
    g_host.environment = environment;
    HRESULT hr = environment->CreateCoreWebView2Controller(
        g_host.window, callback<HRESULT, wv2::Controller*>(wv2::kIidControllerCompleted, [](HRESULT r, wv2::Controller* c) {
            return controller_created(r, c);
        }));
    if (FAILED(hr)) fail("Setup couldn't create its web view (" + win::error_text(static_cast<DWORD>(hr)) + ")");
    return S_OK;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // The queue is swapped out under the lock and handled without it, so events sent while these
    // run wait for the next batch.
    case kUiEvent: {
        std::deque<UiEvent> events;
        {
            std::lock_guard lock(g_host.lock);
            events.swap(g_host.events);
        }
        for (const auto& e : events) handle(e);
        return 0;
    }
    case WM_SIZE:
        fit_view();
        return 0;
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale: take the size Windows suggests for it.
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        // lp holds the rectangle Windows suggests for the new scale.
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wp) != WA_INACTIVE && g_host.webview) g_host.hooks.focus();
        break;
    // Never falls through: end_process doesn't return.
    case WM_CLOSE:
        g_host.hooks.close();
        end_process();
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The window's size in physical pixels at the monitor's scale.
SIZE scaled_size() {
    UINT dpi = 96;
    using GetDpi = UINT(WINAPI*)();
    if (auto f = reinterpret_cast<GetDpi>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem"))))
        dpi = f();
    return {MulDiv(kWidth, static_cast<int>(dpi), 96), MulDiv(kHeight, static_cast<int>(dpi), 96)};
}

// Registers the window class and creates a popup centred on the work area, or at -20000 when
// off_screen. Example: a 1920 by 1040 work area and a 920 by 640 window give x 500, y 200.
bool create_window(bool off_screen) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = CreateSolidBrush(RGB(244, 242, 238));
    wc.lpszClassName = kClass;
    if (!RegisterClassExW(&wc)) return false;
    SIZE size = scaled_size();
    RECT work{0, 0, size.cx, size.cy};
    // If this fails, work keeps the window's own size, so the centre works out to 0, 0.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int x = off_screen ? -20000 : work.left + (work.right - work.left - size.cx) / 2;
    int y = off_screen ? -20000 : work.top + (work.bottom - work.top - size.cy) / 2;
    // A popup has no frame or caption; the minimize box and system menu keep the taskbar's commands.
    g_host.window = CreateWindowExW(0, kClass, L"Uxa Setup", WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, x, y, size.cx,
                                    size.cy, nullptr, nullptr, instance, nullptr);
    return g_host.window != nullptr;
}

}  // namespace

// Queues the event from any thread and wakes the window; after the host has ended, events are
// dropped.
void send_ui_event(UiEvent event) {
    HWND window;
    {
        std::lock_guard lock(g_host.lock);
        if (g_host.ended) return;
        g_host.events.push_back(std::move(event));
        window = g_host.window;
    }
    // Events queued before the window exists wait for it (run_page_host posts once it is made).
    if (window) PostMessageW(window, kUiEvent, 0, 0);
}

std::string run_page_host(const PageHostOptions& options, const PageHostHooks& hooks) {
    g_host.hooks = hooks;
    // COM is started in a single-threaded apartment, which WebView2 uses on this thread.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return "Setup couldn't start COM";
    if (options.webview_loader.empty()) return "this copy of Setup was built without the WebView2 loader";
    HMODULE loader = win::provide_webview_loader(options.webview_loader);
    if (!loader) return "Setup couldn't put the WebView2 loader in place or load it";
    auto create = reinterpret_cast<wv2::CreateEnvironmentWithOptions>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return "the WebView2 loader has no way to create a web view";
    {
        std::lock_guard lock(g_host.lock);
        // The window is created under the lock, so send_ui_event sees either no window or the
        // finished one.
        if (!create_window(options.off_screen)) return "Setup couldn't create its window (" + win::last_error() + ")";
    }
    // Delivers events queued before the window existed.
    PostMessageW(g_host.window, kUiEvent, 0, 0);
    // The web view's data folder lives under the state folder.
    std::wstring data = win::long_path(join_path(options.state_dir, "webview"));
    // Creation is asynchronous; its completion, and the controller's after it, run from the
    // message loop below.
    HRESULT hr = create(nullptr, data.c_str(), nullptr,
                        callback<HRESULT, wv2::Environment*>(wv2::kIidEnvironmentCompleted, [](HRESULT r, wv2::Environment* e) {
                            return environment_created(r, e);
                        }));
    if (FAILED(hr)) return "Microsoft Edge WebView2 Runtime isn't there or couldn't start (" + win::error_text(static_cast<DWORD>(hr)) + ")";

    MSG msg;
    // Runs until WM_QUIT, as fail posts, or until GetMessageW fails.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    {
        std::lock_guard lock(g_host.lock);
        g_host.ended = true;
    }
    if (g_host.window) DestroyWindow(g_host.window);
    // With no recorded failure, the loop ended with the window closed.
    return g_host.failure.empty() ? std::string("The window closed.") : g_host.failure;
}

void show_stop_notice(std::string_view text) {
    MessageBoxW(nullptr, win::wide(text).c_str(), L"Uxa Setup", MB_OK | MB_ICONERROR);
}

void show_no_window_notice(std::string_view detail) {
    std::wstring text = L"Uxa Setup can't show its window: " + win::wide(detail) +
                        L".\n\nSetup needs Microsoft Edge WebView2 Runtime, which Windows usually has. "
                        L"Open its download page now? Install it, then start Uxa Setup again.";
    // The download page opens only when the user answers Yes.
    if (MessageBoxW(nullptr, text.c_str(), L"Uxa Setup", MB_YESNO | MB_ICONWARNING) == IDYES)
        ShellExecuteW(nullptr, L"open", L"https://go.microsoft.com/fwlink/p/?LinkId=2124703", nullptr, nullptr,
                      SW_SHOWNORMAL);
}

}  // namespace uxa::os
