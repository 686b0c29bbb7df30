// The whole typed signal library.
#pragma once

#include "typedsignal/catalogue.h"
#include "typedsignal/complex.h"
#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"
#include "typedsignal/numeric.h"
#include "typedsignal/scaffolding.h"
#include "typedsignal/signals.h"
