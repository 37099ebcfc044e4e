/*
 * The stand-in declarations of the runtime's component API that the objects
 * header names: component keys and directories, property access, widget
 * configuration records and their wrappers, canvas and clock calls, and
 * visibility targets. Included by nox_qen.h.
 */
