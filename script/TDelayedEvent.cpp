#include "script/TDelayedEvent.h"

#include "_game/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/NameKey.h"
#include "script/VarTree.h"

TDelayedEvent::TDelayedEvent(float t, const char* n, std::unique_ptr<VarTree> pool)
    : name(n ? n : ""), time(t), parameters(std::move(pool))
{
}

TDelayedEvent::TDelayedEvent() = default;
TDelayedEvent::~TDelayedEvent() = default;

void TDelayedEvent::Save(DStream* stream, std::string& indent) const
{
    const char* I = indent.c_str();
    stream->Printf("%sname \"%s\"\n", I, name.c_str());
    stream->Printf("%stime %f\n", I, time);
    if (parameters) {
        stream->Printf("%sVARS\n", I);
        parameters->SaveVars(stream, indent);
        stream->Printf("%sEND\n\n", indent.c_str());
    }
    stream->Printf("%send\n", indent.c_str());
}

bool TDelayedEvent::Load(DFile* file)
{
    char token[TokenSize];
    while (ReadToken(file, token)) {
        if (NameEquals(token, "end"))
            return true;
        if (NameEquals(token, "name")) {
            char text[TokenSize];
            if (!ReadString(file, text))
                return false;
            name = text;
        } else if (NameEquals(token, "time")) {
            if (!ReadFloat(file, &time))
                return false;
        } else if (NameEquals(token, "Vars")) {
            // The pool keeps the id it was saved with.
            auto pool = std::make_unique<VarTree>();
            if (!pool->LoadVars(file))
                return false;
            parameters = std::move(pool);
        } else {
            ScriptLog("ERROR : Timer - unknown word %s", token);
            return false;
        }
    }
    return true;
}
