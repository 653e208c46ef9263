#pragma once
// Colony workshops (building or research) and the projects running in them: a project
// advances the inventable it works on until it reaches 100 percent.

#include "strategy/UEntity.h"

class UInventable;

class UWorkshop : public UEntity {
public:
    enum : int32_t { BUILD = 0, RESEARCH = 1 };

    void HandleQuery(EntityQuery* query) override;
    bool IsKind(int kind) override;
    bool Init() override;
    const char* GetKeyword() override { return "UWORKSHOP"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    int32_t workshopKind = BUILD;
};

class UWork : public UEntity {
public:
    ~UWork() override;

    bool IsKind(int kind) override;
    bool Init() override;
    bool ResolveLinks() override;
    const char* GetKeyword() override { return "UWORK"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    void SetBase(UInventable* inventable);

    UInventable* base = nullptr;
    float Progress = 0.0f;
    float PrevProgress = 0.0f;
    float ActEnergy = 0.0f;
    float ActStock = 0.0f;
    float lastStep = 0.0f;
    float speedFactor = 0.0f;
    int32_t loadedType = 0;
    int32_t loadedIndex = 0;
};
