#include "KitFixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kittest {

KitFolder::KitFolder()
{
	std::vector<char> pattern = {'/', 't', 'm', 'p', '/', 'k', 'l', 'a', 'p', 'o', '-', 'k', 'i',
		't', '-', 'X', 'X', 'X', 'X', 'X', 'X', '\0'};
	if (mkdtemp(pattern.data()) != nullptr)
		fPath = pattern.data();
}

KitFolder::~KitFolder()
{
	std::error_code ignored;
	if (!fPath.empty())
		std::filesystem::remove_all(fPath, ignored);
}

void WriteText(const std::string& path, const std::string& text)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << text;
}

std::string KitXml(const std::string& instruments, const std::string& name)
{
	return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit_info>\n <name>" + name
		+ "</name>\n <instrumentList>\n" + instruments + " </instrumentList>\n</drumkit_info>\n";
}

std::string LayerInstrument(const std::string& name, const std::string& file)
{
	return "  <instrument><name>" + name + "</name><layer><filename>" + file
		+ "</filename><min>0</min><max>1</max></layer></instrument>\n";
}

}  // namespace kittest
