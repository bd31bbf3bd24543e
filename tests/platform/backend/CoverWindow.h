// Another client's window laid over part of the screen, for tests of what the server asks a
// program to draw again once it has gone.
#pragma once

#include <string>

class CoverWindow {
public:
	// A magenta window at (x, y), above every other and not the window manager's, on screen
	// once this returns (or Shown() is false).
	CoverWindow(const std::string& display, int x, int y, int width, int height);
	~CoverWindow();  // gone, and the server has been told
	CoverWindow(const CoverWindow&) = delete;
	CoverWindow& operator=(const CoverWindow&) = delete;

	bool Shown() const { return fDisplay != nullptr; }

private:
	void* fDisplay = nullptr;
	unsigned long fWindow = 0;
};
