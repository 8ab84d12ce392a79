'use strict';
// VEKRA_LIBRARY_ALIASES: identifiers of the check catalogue that answer to
// another identifier of VEKRA_NEEDS.
