#pragma once

// kv9-line's engine told to the plant network link as it happens.

class LineEngine;
namespace kv9::mqtt {
class PlantLink;
}

void ConnectPlantLink(LineEngine *engine, kv9::mqtt::PlantLink *link);
