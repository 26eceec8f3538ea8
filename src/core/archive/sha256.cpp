#include "archive/sha256.h"

namespace lyr {
bool Sha256EngineAvailable(Sha256Engine engine) { return engine == Sha256Engine::Portable; }
Sha256Context* Sha256Create() { return nullptr; }
void Sha256Init(Sha256Context*) {}
void Sha256Free(Sha256Context*) {}
bool Sha256SelectEngine(Sha256Context*, Sha256Engine) { return false; }
uint32_t Sha256Update(Sha256Context*, const void*, uint32_t length, uint8_t*) { return length; }
std::string Sha256DigestText(const uint8_t*) { return {}; }
}  // namespace lyr
