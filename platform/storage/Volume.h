// Placeholder for a volume; find_directory accepts one and ignores it.
#pragma once

class BVolume {
public:
	BVolume() = default;
};
