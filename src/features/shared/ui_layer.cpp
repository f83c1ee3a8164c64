// Anchor so the widget layer always has one translation unit.
namespace vyl::ui { void layerAnchor() {} }
