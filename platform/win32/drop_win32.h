// The shell window's OLE drop target, and the reader of CF_HDROP file lists.
// Internal to platform/win32.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/shell.h"

namespace win32 {

// The paths of a DROPFILES block of `size` bytes, as UTF-8; none when the block is
// malformed (offset or names outside it, a name without its terminator) or lists no file.
std::optional<std::vector<std::string>> parse_drop_files(const void* data, size_t size);

// The file list of a data object that offers CF_HDROP in global memory; none otherwise.
std::optional<std::vector<std::string>> dropped_files(IDataObject* data);

// Turns OLE's drag calls into shell events for one window: DragEntered, DragMoved
// (client physical pixels), DragLeft, Dropped with the file list. While dragging, the
// sink's answer AcceptDropCopy gives DROPEFFECT_COPY (when the source allows copying)
// and anything else none; the drop is a copy unless the sink ignores it.
class DropTarget final : public IDropTarget {
public:
    using Sink = std::function<shell::EventStatus(const shell::Event&)>;
    DropTarget(HWND window, Sink sink);

    // The window is going: later calls (OLE may still hold a reference) do nothing.
    void detach();
    static int live();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

private:
    ~DropTarget();
    void to_client(POINTL pt, double& x, double& y) const;
    // The sink's answer; none once detached. The sink may close the window, which
    // releases this object: nothing of it is touched afterwards.
    std::optional<shell::EventStatus> deliver(const shell::Event& e);

    std::atomic<ULONG> refs_{1};
    HWND window_;
    Sink sink_;
};

}  // namespace win32
