'use strict';
// VEKRA_LIBRARY: the check library's short title, group and page address of
// every check identifier. (Filled from the check library.)
