// Small drum kits written by the tests: a folder, its drumkit.xml and its files.
#pragma once

#include <string>

namespace kittest {

// A fresh folder under /tmp, removed with its contents when the object goes.
class KitFolder {
public:
	KitFolder();
	~KitFolder();
	const std::string& Path() const { return fPath; }
	std::string Path(const std::string& name) const { return fPath + "/" + name; }

private:
	std::string fPath;
};

void WriteText(const std::string& path, const std::string& text);
// A drumkit.xml named `name` with these <instrument> elements.
std::string KitXml(const std::string& instruments, const std::string& name = "Test Kit");
// One instrument whose first layer is `file`.
std::string LayerInstrument(const std::string& name, const std::string& file);

}  // namespace kittest
