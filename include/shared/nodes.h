#pragma once

// Everything of the node model in one include.
#include "shared/action.h"
#include "shared/basenode.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/event.h"
#include "shared/eventhelpers.h"
#include "shared/eventnode.h"
#include "shared/filenode.h"
#include "shared/groupnode.h"
#include "shared/macrocommandnode.h"
#include "shared/macroeventnode.h"
#include "shared/nodestate.h"
#include "shared/target.h"
#include "shared/zdltree.h"
