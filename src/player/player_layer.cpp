// Anchor so the player layer always has one translation unit.
namespace vyl::player { void layerAnchor() {} }
