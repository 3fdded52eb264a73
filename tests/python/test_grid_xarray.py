"""Grids with their coordinates: an xarray.DataArray whose x, y and z are
the grid's own axes and whose attributes say what the volume is."""

import numpy as np
import pytest

import zembra
from conftest import assert_same_bits

xarray = pytest.importorskip("xarray")


@pytest.mark.parametrize(
    "field, box",
    [(zembra.Field("rob_let"), None), (zembra.Field("meta4", 0.5, 0.25), ((-1, -1, -0.5), (1, 0.5, 0.5)))],
    ids=repr,
)
def test_a_grid_as_a_dataarray_has_its_coordinates_and_attributes(field, box):
    counts = (9, 7, 5)
    array = field.grid_xarray(counts, box)
    region = field.default_box if box is None else zembra.Box.of(box)
    assert array.dims == ("x", "y", "z") and array.shape == counts and array.name == "value"
    assert_same_bits(array.values, field.grid(counts, region))
    for axis, coordinate in zip("xyz", zembra.grid_coordinates(counts, region)):
        assert_same_bits(array[axis].values, coordinate)
    assert array.attrs == field.grid_attributes(region)
    assert array.attrs["shape"] == field.name
    assert array.attrs["parameter_names"] == list(field.info.parameters)
    assert array.attrs["box"] == [*region.min, *region.max]
    # Selecting by coordinate finds the value at that point.
    point = array.isel(x=3, y=2, z=4)
    assert_same_bits(point.values, field.values(float(point.x), float(point.y), float(point.z)))


def test_the_dataarray_round_trips_through_zarr_with_xarray(tmp_path):
    zarr = pytest.importorskip("zarr")
    array = zembra.Field("cl", 0.25).grid_xarray(6)
    array.to_dataset().to_zarr(tmp_path / "cl.zarr")
    read = xarray.open_zarr(tmp_path / "cl.zarr")["value"]
    assert_same_bits(read.values, array.values)
    assert read.attrs == array.attrs
    assert np.array_equal(read.x.values, array.x.values)
