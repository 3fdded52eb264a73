# Blender's view of a zembra narrow band: imports the VDB file as a volume,
# meshes it with a Volume to Mesh modifier at the level set's zero, applies
# the modifier, and checks that the mesh is closed and bounds the volume
# zembra's own mesh does, within a given percentage. Run headless:
#   blender --background --factory-startup --python volume_to_mesh.py -- FILE.vdb VOLUME PERCENT
import sys

import bmesh
import bpy


def fail(message):
    print("volume_to_mesh: FAILED: " + message)
    sys.exit(1)


def main():
    arguments = sys.argv[sys.argv.index("--") + 1:]
    path, expected, percent = arguments[0], float(arguments[1]), float(arguments[2])
    bpy.ops.object.select_all(action="SELECT")
    bpy.ops.object.delete()
    bpy.ops.object.volume_import(filepath=path, align="WORLD", location=(0, 0, 0))
    volume = bpy.context.active_object
    if volume is None or volume.type != "VOLUME":
        fail("no volume imported from " + path)
    volume.data.grids.load()
    grids = [grid.name for grid in volume.data.grids]
    if len(grids) != 1:
        fail("expected one grid, found %r" % grids)

    mesh = bpy.data.objects.new("surface", bpy.data.meshes.new("surface"))
    bpy.context.collection.objects.link(mesh)
    modifier = mesh.modifiers.new("volume to mesh", "VOLUME_TO_MESH")
    modifier.object = volume
    modifier.grid_name = grids[0]
    modifier.threshold = 0.0  # a level set's surface is its zero
    modifier.resolution_mode = "GRID"
    modifier.adaptivity = 0.0
    bpy.context.view_layer.objects.active = mesh
    with bpy.context.temp_override(object=mesh, active_object=mesh):
        bpy.ops.object.modifier_apply(modifier=modifier.name)

    shape = bmesh.new()
    shape.from_mesh(mesh.data)
    if len(shape.faces) == 0:
        fail("the modifier made no faces")
    open_edges = sum(1 for edge in shape.edges if not edge.is_manifold)
    if open_edges:
        fail("%d edges are not shared by exactly two faces" % open_edges)
    found = shape.calc_volume(signed=False)
    off = abs(found - expected) / expected * 100.0
    print("volume_to_mesh: %d faces, closed, volume %.6g against zembra's %.6g (%.2f%%)"
          % (len(shape.faces), found, expected, off))
    if off > percent:
        fail("volume off by %.2f%%, more than %.2f%%" % (off, percent))


main()
