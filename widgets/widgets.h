#pragma once
// Everything a form class needs.
#include "widgets/application.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"
#include "widgets/exception.h"
#include "widgets/form.h"
#include "widgets/layout.h"
#include "widgets/types.h"
