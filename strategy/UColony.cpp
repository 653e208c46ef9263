#include "strategy/UColony.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UReader.h"
#include "strategy/USettings.h"
#include "strategy/UWork.h"

using namespace ureader;

UColony::UColony(bool withWorkshops)
{
    if (!withWorkshops)
        return;
    for (int32_t kindOfWork : {UWorkshop::BUILD, UWorkshop::RESEARCH}) {
        auto* workshop = new UWorkshop();
        workshop->Init();
        workshop->workshopKind = kindOfWork;
        workshop->SetParent(this, 0);
    }
}

bool UColony::IsKind(int k) { return k == KIND_COLONY || UShip::IsKind(k); }

bool UColony::Init()
{
    UShip::Init();
    kind = KIND_COLONY;
    return true;
}

bool UColony::SetColonyType(int type)
{
    if (type < 0 || type > 1)
        return false;
    colonyType = type;
    return UShip::SetClass(g_colonyDescs[type].ShipClass);
}

const char* UColony::GetTypeName() const
{
    switch (colonyType) {
    case 0:
        return "Ark class colony";
    case 1:
        return "Advanced colony";
    default:
        return "Colony";
    }
}

bool UColony::LoadField(DFile* file, const char* word)
{
    if (UShip::LoadField(file, word))
        return true;
    if (IsWord(word, "Moral"))
        return Percent(file, &Moral);
    if (IsWord(word, "blocade"))
        return (blocade = 1) != 0;
    return false;
}

bool UColony::SaveFields(DStream* stream, std::string& indent)
{
    if (!UShip::SaveFields(stream, indent))
        return false;
    stream->Printf("%sMoral %f\n", indent.c_str(), Moral * 100.0f);
    if (blocade)
        stream->Printf("%sblocade\n", indent.c_str());
    return true;
}
