#pragma once
// The entity factory: turns a kind keyword met in a text file into a new entity of the
// right class and reads its block (field lines and nested child blocks up to "END").

class DFile;
class UEntity;

// Creates the entity for a kind keyword (compared without case) and reads its block; null
// for an unknown keyword (nothing read) or a block that fails.
UEntity* CreateEntity(DFile* file, const char* keyword);
// The body of one block: Init, then fields and child blocks until "END" or the end of the
// file. On failure the entity (with the children attached so far) is deleted: null.
UEntity* LoadEntityBlock(UEntity* entity, DFile* file);
// Blocks until "end" or the end of the file, each attached to parent (index 0); returns the
// last entity made (null for an empty list or a failure, which reports the file position;
// failed, when given, tells the two apart).
UEntity* LoadEntityList(DFile* file, UEntity* parent, bool* failed = nullptr);
