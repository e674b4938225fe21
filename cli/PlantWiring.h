#pragma once

// kv9-line's engine told to the plant network link as it happens.

class LineEngine;
class QObject;
namespace kv9::mqtt {
class PlantService;
}

// For as long as `context` lives.
void ConnectPlantLink(LineEngine *engine, kv9::mqtt::PlantService *link, QObject *context);
