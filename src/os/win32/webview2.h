// The part of the WebView2 COM interface that the window uses, declared here
// from Microsoft's public API reference. Each interface lists every method up
// to the last one we call, in the interface's own order, because callers reach
// them by their place in the table; methods we never call take a placeholder
// with no arguments (never called, so their signature doesn't matter).
#pragma once

#include <objidl.h>
#include <windows.h>

#include <cstdint>

namespace uxa::os::wv2 {

struct EventToken {
    std::int64_t value;
};

struct Color {
    BYTE a, r, g, b;
};

enum WebResourceContext : int { kAllResources = 0 };
enum CapturePreviewFormat : int { kPng = 0 };

#define UXA_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

// Every handler is IUnknown followed by one Invoke; its arguments differ.
struct Handler : IUnknown {};

struct Settings : IUnknown {};
struct WebResourceResponse : IUnknown {};

struct WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

struct WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(WebResourceRequest** request) = 0;
    UXA_UNUSED(get_Response);
    virtual HRESULT STDMETHODCALLTYPE put_Response(WebResourceResponse* response) = 0;
};

struct NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    UXA_UNUSED(get_IsUserInitiated);
    UXA_UNUSED(get_IsRedirected);
    UXA_UNUSED(get_RequestHeaders);
    UXA_UNUSED(get_Cancel);
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    UXA_UNUSED(put_NewWindow);
    UXA_UNUSED(get_NewWindow);
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct WebMessageReceivedEventArgs : IUnknown {
    UXA_UNUSED(get_Source);
    UXA_UNUSED(get_WebMessageAsJson);
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

struct WebView : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(Settings** settings) = 0;
    UXA_UNUSED(get_Source);
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    UXA_UNUSED(NavigateToString);
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(Handler* handler, EventToken* token) = 0;
    UXA_UNUSED(remove_NavigationStarting);
    UXA_UNUSED(add_ContentLoading);
    UXA_UNUSED(remove_ContentLoading);
    UXA_UNUSED(add_SourceChanged);
    UXA_UNUSED(remove_SourceChanged);
    UXA_UNUSED(add_HistoryChanged);
    UXA_UNUSED(remove_HistoryChanged);
    UXA_UNUSED(add_NavigationCompleted);
    UXA_UNUSED(remove_NavigationCompleted);
    UXA_UNUSED(add_FrameNavigationStarting);
    UXA_UNUSED(remove_FrameNavigationStarting);
    UXA_UNUSED(add_FrameNavigationCompleted);
    UXA_UNUSED(remove_FrameNavigationCompleted);
    UXA_UNUSED(add_ScriptDialogOpening);
    UXA_UNUSED(remove_ScriptDialogOpening);
    UXA_UNUSED(add_PermissionRequested);
    UXA_UNUSED(remove_PermissionRequested);
    UXA_UNUSED(add_ProcessFailed);
    UXA_UNUSED(remove_ProcessFailed);
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, Handler* handler) = 0;
    UXA_UNUSED(RemoveScriptToExecuteOnDocumentCreated);
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, Handler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(CapturePreviewFormat format, IStream* stream, Handler* handler) = 0;
    UXA_UNUSED(Reload);
    UXA_UNUSED(PostWebMessageAsJson);
    UXA_UNUSED(PostWebMessageAsString);
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(Handler* handler, EventToken* token) = 0;
    UXA_UNUSED(remove_WebMessageReceived);
    UXA_UNUSED(CallDevToolsProtocolMethod);
    UXA_UNUSED(get_BrowserProcessId);
    UXA_UNUSED(get_CanGoBack);
    UXA_UNUSED(get_CanGoForward);
    UXA_UNUSED(GoBack);
    UXA_UNUSED(GoForward);
    UXA_UNUSED(GetDevToolsProtocolEventReceiver);
    UXA_UNUSED(Stop);
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(Handler* handler, EventToken* token) = 0;
    UXA_UNUSED(remove_NewWindowRequested);
    UXA_UNUSED(add_DocumentTitleChanged);
    UXA_UNUSED(remove_DocumentTitleChanged);
    UXA_UNUSED(get_DocumentTitle);
    UXA_UNUSED(AddHostObjectToScript);
    UXA_UNUSED(RemoveHostObjectFromScript);
    UXA_UNUSED(OpenDevToolsWindow);
    UXA_UNUSED(add_ContainsFullScreenElementChanged);
    UXA_UNUSED(remove_ContainsFullScreenElementChanged);
    UXA_UNUSED(get_ContainsFullScreenElement);
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(Handler* handler, EventToken* token) = 0;
    UXA_UNUSED(remove_WebResourceRequested);
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
};

struct Controller : IUnknown {
    UXA_UNUSED(get_IsVisible);
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    UXA_UNUSED(get_Bounds);
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    UXA_UNUSED(get_ZoomFactor);
    UXA_UNUSED(put_ZoomFactor);
    UXA_UNUSED(add_ZoomFactorChanged);
    UXA_UNUSED(remove_ZoomFactorChanged);
    UXA_UNUSED(SetBoundsAndZoomFactor);
    UXA_UNUSED(MoveFocus);
    UXA_UNUSED(add_MoveFocusRequested);
    UXA_UNUSED(remove_MoveFocusRequested);
    UXA_UNUSED(add_GotFocus);
    UXA_UNUSED(remove_GotFocus);
    UXA_UNUSED(add_LostFocus);
    UXA_UNUSED(remove_LostFocus);
    UXA_UNUSED(add_AcceleratorKeyPressed);
    UXA_UNUSED(remove_AcceleratorKeyPressed);
    UXA_UNUSED(get_ParentWindow);
    UXA_UNUSED(put_ParentWindow);
    UXA_UNUSED(NotifyParentWindowPositionChanged);
    UXA_UNUSED(Close);
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(WebView** webview) = 0;
};

struct Controller2 : Controller {
    UXA_UNUSED(get_DefaultBackgroundColor);
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};

struct Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, Handler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers, WebResourceResponse** response) = 0;
};

#undef UXA_UNUSED

// {C979903E-D4CA-4228-92EB-47EE3FA96EAB}
inline constexpr GUID kIidController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};

// The handler interfaces that the window implements, each answered by its own handlers only.
// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D} ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
inline constexpr GUID kIidEnvironmentCompleted = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C} ICoreWebView2CreateCoreWebView2ControllerCompletedHandler
inline constexpr GUID kIidControllerCompleted = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// {AB00B74C-15F1-4646-80E8-E76341D25D71} ICoreWebView2WebResourceRequestedEventHandler
inline constexpr GUID kIidWebResourceRequested = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
// {9ADBE429-F36D-432B-9DDC-F8881FBD76E3} ICoreWebView2NavigationStartingEventHandler
inline constexpr GUID kIidNavigationStarting = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
// {D4C185FE-C81C-4989-97AF-2D3FA7AB5651} ICoreWebView2NewWindowRequestedEventHandler
inline constexpr GUID kIidNewWindowRequested = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
// {57213F19-00E6-49FA-8E07-898EA01ECBD2} ICoreWebView2WebMessageReceivedEventHandler
inline constexpr GUID kIidWebMessageReceived = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
// {49511172-CC67-4BCA-9923-137112F4C4CC} ICoreWebView2ExecuteScriptCompletedHandler
inline constexpr GUID kIidExecuteScriptCompleted = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
// {B99369F3-9B11-47B5-BC6F-8E7895FCEA17} ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler
inline constexpr GUID kIidAddScriptCompleted = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
// {697E05E9-3D8F-45FA-96F4-8FFE1EDEDAF5} ICoreWebView2CapturePreviewCompletedHandler: Invoke(HRESULT) alone
inline constexpr GUID kIidCapturePreviewCompleted = {0x697e05e9, 0x3d8f, 0x45fa, {0x96, 0xf4, 0x8f, 0xfe, 0x1e, 0xde, 0xda, 0xf5}};

// The loader's one export that the window calls.
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                              IUnknown* options, Handler* handler);

}  // namespace uxa::os::wv2
