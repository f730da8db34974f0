#include "catalog_core/domain/media.hpp"
