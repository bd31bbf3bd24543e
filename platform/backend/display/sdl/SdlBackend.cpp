#include "display/sdl/SdlBackend.h"

namespace display {

struct SdlBackend::Window {};

SdlBackend::SdlBackend() {}
SdlBackend::~SdlBackend() {}
int32 SdlBackend::CreateWindow(BWindow*, const WindowSpec&) { return fNextId++; }
void SdlBackend::DestroyWindow(int32) {}
void SdlBackend::SetTitle(int32, const char*) {}
void SdlBackend::MoveTo(int32, BPoint) {}
void SdlBackend::ResizeTo(int32, int32, int32) {}
void SdlBackend::SetVisible(int32, bool) {}
void SdlBackend::Activate(int32) {}
void SdlBackend::CaptureMouse(int32, bool) {}
bool SdlBackend::PresentFrame(int32, const uint32*, int32, int32, bool) { return true; }
void SdlBackend::RunLoop() {}
void SdlBackend::StopLoop() {}

}  // namespace display
