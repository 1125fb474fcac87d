// How the table of providers opens the PostgreSQL engine, linked in or loaded as a module.
#pragma once

#include "platform/ado/EngineEntry.h"

extern "C" const ado::detail::EngineEntry aggiorna_taric_postgresql_engine;
