#include "strategy/UResourcePool.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UReader.h"

#include <string>

using namespace ureader;

bool UResourcePool::IsKind(int k) { return k == KIND_RESOURCEPOOL || UEntity::IsKind(k); }

bool UResourcePool::Init()
{
    UEntity::Init();
    kind = KIND_RESOURCEPOOL;
    STOCK = ENERGY = 0.0f;
    return true;
}

bool UResourcePool::SetParent(UEntity* newParent, int newIndex)
{
    if (!UEntity::SetParent(newParent, newIndex))
        return false;
    if (newParent) {
        std::string text = std::string(newParent->name) + "'s pool";
        SetName(text.c_str());
    }
    return true;
}

bool UResourcePool::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    if (IsWord(word, "ENERGY"))
        return Float(file, &ENERGY);
    if (IsWord(word, "STOCK"))
        return Float(file, &STOCK);
    return false;
}

bool UResourcePool::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    stream->Printf("%sENERGY %f\n", indent.c_str(), ENERGY);
    stream->Printf("%sSTOCK %f\n", indent.c_str(), STOCK);
    return true;
}
