// Reading a drum kit's description: which sound each of the first instruments takes, in each
// of the layouts kits come in, and the kits that must be refused before any file is used.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "DrumKit.h"
#include "KitFixtures.h"

namespace kittest {
namespace {

std::string Real(const std::string& path)
{
	char real[PATH_MAX];
	return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

TEST(DrumKit, TakesEachInstrumentsFirstSoundInEveryLayout)
{
	KitFolder kit;
	mkdir(kit.Path("sub").c_str(), 0755);
	for (const char* file :
		{"own.wav", "first.wav", "second.wav", "component.flac", "sub/deep.wav", "plain.wav"})
		WriteText(kit.Path(file), "RIFF");
	// A symbolic link that stays inside the kit is followed.
	ASSERT_EQ(symlink("sub/deep.wav", kit.Path("alias.wav").c_str()), 0);
	const std::string longName(100, 'x');
	WriteText(kit.Path("drumkit.xml"),
		"<?xml version=\"1.0\"?>\n"
		"<drumkit_info xmlns=\"http://example.org/drumkit\">\n"
		" <name> Namespaced &amp; Old </name>\n <instrumentList>\n"
		// Older kits: the instrument names its own file.
		"  <instrument><id>0</id><filename>own.wav</filename><name>Kick</name></instrument>\n"
		// An empty slot has no sound and is passed over.
		"  <instrument><id>1</id><name></name></instrument>\n"
		// Layers: the first is taken.
		"  <instrument><name>Snare</name><layer><filename> first.wav </filename></layer>"
		"<layer><filename>second.wav</filename></layer></instrument>\n"
		// Layers inside components.
		"  <instrument><name>Hat</name><instrumentComponent><component_id>0</component_id>"
		"<layer><filename>component.flac</filename></layer></instrumentComponent></instrument>\n"
		"  <instrument><name>Tom\n\tLow</name><layer><filename>sub/deep.wav</filename></layer>"
		"</instrument>\n"
			+ LayerInstrument(longName, "alias.wav")
			+ "  <instrument><layer><filename>plain.wav</filename></layer></instrument>\n"
			  " </instrumentList>\n</drumkit_info>\n");

	for (const std::string& path : {kit.Path(), kit.Path("drumkit.xml")}) {
		SCOPED_TRACE(path);
		DrumKit read;
		std::string problem;
		ASSERT_EQ(ReadDrumKit(path.c_str(), 8, &read, &problem), B_OK) << problem;
		const std::string folder = Real(kit.Path());
		EXPECT_EQ(read.folder, folder);
		EXPECT_EQ(read.name, "Namespaced & Old");
		struct Expected {
			const char* name;
			const char* sound;
		};
		const std::string cut(kMaxInstrumentName, 'x');
		const Expected expected[] = {{"Kick", "own.wav"}, {"Snare", "first.wav"},
			{"Hat", "component.flac"}, {"Tom  Low", "sub/deep.wav"}, {cut.c_str(), "sub/deep.wav"},
			{"plain.wav", "plain.wav"}};
		ASSERT_EQ(read.instruments.size(), std::size(expected));
		for (size_t i = 0; i < std::size(expected); i++) {
			EXPECT_EQ(read.instruments[i].name, expected[i].name) << i;
			EXPECT_EQ(read.instruments[i].sound, folder + "/" + expected[i].sound) << i;
		}
	}

	// Only as many instruments as asked for.
	DrumKit two;
	std::string problem;
	ASSERT_EQ(ReadDrumKit(kit.Path().c_str(), 2, &two, &problem), B_OK);
	ASSERT_EQ(two.instruments.size(), 2u);
	EXPECT_EQ(two.instruments[1].name, "Snare");
}

TEST(DrumKit, TellsKitsFromOtherFiles)
{
	KitFolder kit;
	WriteText(kit.Path("drumkit.xml"), KitXml(""));
	WriteText(kit.Path("kick.wav"), "RIFF");
	mkdir(kit.Path("empty").c_str(), 0755);
	EXPECT_TRUE(IsDrumKitPath(kit.Path().c_str()));
	EXPECT_TRUE(IsDrumKitPath(kit.Path("drumkit.xml").c_str()));
	EXPECT_FALSE(IsDrumKitPath(kit.Path("kick.wav").c_str()));
	EXPECT_FALSE(IsDrumKitPath(kit.Path("empty").c_str()));
	EXPECT_FALSE(IsDrumKitPath(kit.Path("gone").c_str()));
	EXPECT_FALSE(IsDrumKitPath(nullptr));
}

// A kit description that must be refused: what the test sets up in the kit's folder (and in
// `outside`, a folder beside it), and words the refusal must hold.
struct Hostile {
	const char* what;
	std::function<void(const KitFolder& kit, const KitFolder& outside)> make;
	const char* says;
};

std::string Repeated(const std::string& piece, size_t times)
{
	std::string all;
	all.reserve(piece.size() * times);
	for (size_t i = 0; i < times; i++)
		all += piece;
	return all;
}

TEST(DrumKit, HostileOrBrokenKitsAreRefusedWithTheReason)
{
	auto withSound = [](const KitFolder& kit, const std::string& file) {
		WriteText(kit.Path("good.wav"), "RIFF");
		WriteText(kit.Path("drumkit.xml"),
			KitXml(LayerInstrument("Good", "good.wav") + LayerInstrument("Bad", file)));
	};
	const Hostile cases[] = {
		{"a parent folder",
			[&](const KitFolder& kit, const KitFolder& outside) {
				WriteText(outside.Path("secret.wav"), "RIFF");
				withSound(kit, "../" + outside.Path().substr(5) + "/secret.wav");
			},
			"leads out of the kit's folder"},
		{"a parent folder further in",
			[&](const KitFolder& kit, const KitFolder&) {
				mkdir(kit.Path("sub").c_str(), 0755);
				withSound(kit, "sub/../../etc/passwd");
			},
			"leads out of the kit's folder"},
		{"an absolute path",
			[&](const KitFolder& kit, const KitFolder&) { withSound(kit, "/etc/passwd"); },
			"an absolute path"},
		{"a link that leads out",
			[&](const KitFolder& kit, const KitFolder& outside) {
				WriteText(outside.Path("secret.wav"), "RIFF");
				symlink(outside.Path("secret.wav").c_str(), kit.Path("link.wav").c_str());
				withSound(kit, "link.wav");
			},
			"symbolic link that leads out"},
		{"a folder link that leads out",
			[&](const KitFolder& kit, const KitFolder& outside) {
				WriteText(outside.Path("secret.wav"), "RIFF");
				symlink(outside.Path().c_str(), kit.Path("samples").c_str());
				withSound(kit, "samples/secret.wav");
			},
			"symbolic link that leads out"},
		{"a missing sound",
			[&](const KitFolder& kit, const KitFolder&) { withSound(kit, "gone.wav"); },
			"\"gone.wav\" can't be found"},
		{"an undeclared entity",
			[&](const KitFolder& kit, const KitFolder&) { withSound(kit, "&xxe;"); },
			"can't be found"},
		{"a folder as sound",
			[&](const KitFolder& kit, const KitFolder&) {
				mkdir(kit.Path("sub").c_str(), 0755);
				withSound(kit, "sub");
			},
			"is not a regular file"},
		{"a FIFO as sound",
			[&](const KitFolder& kit, const KitFolder&) {
				mkfifo(kit.Path("pipe.wav").c_str(), 0644);
				withSound(kit, "pipe.wav");
			},
			"is not a regular file"},
		{"a FIFO as description",
			[&](const KitFolder& kit, const KitFolder&) {
				mkfifo(kit.Path("drumkit.xml").c_str(), 0644);
			},
			"drumkit.xml: "},
		{"a huge description",
			[&](const KitFolder& kit, const KitFolder&) {
				WriteText(kit.Path("good.wav"), "RIFF");
				WriteText(kit.Path("drumkit.xml"),
					KitXml(LayerInstrument("Good", "good.wav") + "<!-- "
						+ std::string(kMaxKitFileBytes, 'x') + " -->"));
			},
			"larger than 1 MiB"},
		{"entities that grow",
			[&](const KitFolder& kit, const KitFolder&) {
				WriteText(kit.Path("drumkit.xml"),
					"<?xml version=\"1.0\"?>\n<!DOCTYPE drumkit_info [\n"
					" <!ENTITY a \"aaaaaaaaaa\">\n <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
					" <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
						+ KitXml(LayerInstrument("&c;", "good.wav")).substr(22));
			},
			"DOCTYPE or entities"},
		{"an external entity",
			[&](const KitFolder& kit, const KitFolder&) {
				WriteText(kit.Path("drumkit.xml"),
					"<!doctype drumkit_info [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
						+ KitXml(LayerInstrument("x", "&x;")));
			},
			"DOCTYPE or entities"},
		{"not XML",
			[](const KitFolder& kit, const KitFolder&) {
				WriteText(kit.Path("drumkit.xml"), "<drumkit_info><name>x</name");
			},
			"is not XML"},
		{"a binary file",
			[](const KitFolder& kit, const KitFolder&) {
				WriteText(kit.Path("drumkit.xml"), std::string("\x00\xff\x01RIFF", 7));
			},
			"is not XML"},
		{"another document",
			[](const KitFolder& kit, const KitFolder&) {
				WriteText(kit.Path("drumkit.xml"), "<song><name>x</name></song>");
			},
			"describes no drum kit"},
		{"no instrument with a sound",
			[](const KitFolder& kit, const KitFolder&) {
				WriteText(kit.Path("drumkit.xml"),
					KitXml("<instrument><name>Empty</name></instrument>"));
			},
			"names no instrument with a sound"},
		{"deeply nested elements",
			[](const KitFolder& kit, const KitFolder&) {
				WriteText(kit.Path("drumkit.xml"),
					KitXml(Repeated("<a>", 140000) + Repeated("</a>", 140000)));
			},
			"names no instrument with a sound"},
		{"no description at all", [](const KitFolder&, const KitFolder&) {}, "drumkit.xml: "},
	};
	for (const Hostile& c : cases) {
		SCOPED_TRACE(c.what);
		KitFolder kit;
		KitFolder outside;
		c.make(kit, outside);
		DrumKit read;
		read.name = "untouched";
		std::string problem;
		EXPECT_EQ(ReadDrumKit(kit.Path("drumkit.xml").c_str(), 8, &read, &problem), B_ERROR);
		EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
		EXPECT_EQ(read.name, "untouched");
		EXPECT_TRUE(read.instruments.empty());
	}
}

}  // namespace
}  // namespace kittest
