#include "catalog_core/domain/edition.hpp"
