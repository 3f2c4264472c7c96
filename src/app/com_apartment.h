#pragma once
// The calling thread in a single-threaded apartment for the scope's life: the shell, which
// ShellExecuteW calls into, may use COM and needs one on the window's thread. The flags are
// the ones Windows documents for a thread that calls ShellExecute.

#include <objbase.h>

class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};
