"""Pictures: render, slice and animation frames as RGBA arrays, saved with
the command's bytes."""

import numpy as np
import pytest

import zembra

RENDERS = [
    ("robot", (), ["--size", "64x48"], dict(width=64, height=48)),
    ("cr", (0.5,), ["-p", "0.5", "--size", "50x40", "--view", "30,20", "--projection",
                    "perspective", "--background", "transparent"],
     dict(width=50, height=40, view=(30, 20), projection="perspective", background="transparent")),
    ("nihon", (), ["--size", "40x40", "--view", "side", "--box", "-0.8", "-0.9", "0", "0.8",
                   "0.9", "0.8"],
     dict(width=40, height=40, view="side", box=(-0.8, -0.9, 0, 0.8, 0.9, 0.8))),
]


@pytest.mark.parametrize("shape, parameters, arguments, keywords", RENDERS,
                         ids=[case[0] for case in RENDERS])
def test_renders_save_the_commands_bytes(shape, parameters, arguments, keywords, run_command,
                                         tmp_path):
    made = run_command("render", shape, "-o", tmp_path / "command.png", *arguments)
    assert made.returncode == 0, made.stderr
    image = zembra.Field(shape, *parameters).render(**keywords)
    assert image.shape == (keywords["height"], keywords["width"], 4) and image.dtype == np.uint8
    zembra.save_png(image, tmp_path / "python.png")
    expected = (tmp_path / "command.png").read_bytes()
    assert (tmp_path / "python.png").read_bytes() == expected
    assert zembra.encode_png(image) == expected


@pytest.mark.parametrize("axes", [False, True])
def test_slices_save_the_commands_bytes(axes, run_command, tmp_path):
    made = run_command("slice", "oct", "--axis", "x", "--at", "0.1", "--size", "60x50",
                       "--colorbar", *([] if axes else ["--no-axes"]),
                       "-o", tmp_path / "command.png")
    assert made.returncode == 0, made.stderr
    image = zembra.Field("oct").slice("x", 0.1, 60, 50, colorbar=True, axes=axes)
    assert (image.shape[0] > 50) == axes and image.shape[1] > 60  # margins, the bar's columns
    assert zembra.encode_png(image) == (tmp_path / "command.png").read_bytes()


@pytest.mark.parametrize("name", ["tour.gif", "tour.png"])
def test_animations_save_the_commands_bytes(name, run_command, tmp_path):
    made = run_command("animate", "meta4", "--frames", "5", "--size", "40x32", "--fps", "8",
                       "-o", tmp_path / name)
    assert made.returncode == 0, made.stderr
    frames = zembra.animate("meta4", frames=5, width=40, height=32)
    assert frames.shape == (5, 32, 40, 4) and frames.dtype == np.uint8
    zembra.save_animation(frames, tmp_path / ("python-" + name), fps=8)
    expected = (tmp_path / name).read_bytes()
    assert (tmp_path / ("python-" + name)).read_bytes() == expected
    assert zembra.encode_animation(frames, name[-3:], fps=8) == expected


def test_a_transparent_background_is_transparent_and_threads_change_nothing():
    field = zembra.Field("rob_let")
    image = field.render(48, 24, background="transparent", threads=1)
    assert image[0, 0, 3] == 0 and image[:, :, 3].max() == 255
    assert np.array_equal(field.render(48, 24, background="transparent", threads=3), image)


def test_pictures_of_ones_own_are_checked(tmp_path):
    with pytest.raises(TypeError, match="image has dtype float64, expected uint8"):
        zembra.encode_png(np.zeros((4, 4, 4)))
    with pytest.raises(ValueError, match=r"image must be an \(H, W, 4\) RGBA array"):
        zembra.encode_png(np.zeros((4, 4, 3), np.uint8))
    with pytest.raises(ValueError, match=r"frames must be an \(F, H, W, 4\)"):
        zembra.encode_animation(np.zeros((0, 4, 4, 4), np.uint8))
    with pytest.raises(ValueError, match=r"fps must be in \[0.001526, 100\]: a frame shows at most 655.35 s"):
        zembra.save_animation(np.zeros((1, 4, 4, 4), np.uint8), tmp_path / "a.gif", fps=0)
    with pytest.raises(ValueError, match="must end in .png"):
        zembra.save_png(np.zeros((4, 4, 4), np.uint8), tmp_path / "a.jpg")
    assert list(tmp_path.iterdir()) == []
    # A strided view is read as it lies.
    image = np.zeros((8, 8, 4), np.uint8)
    image[..., 3] = 255
    assert zembra.encode_png(image[::2, ::2]) == zembra.encode_png(np.ascontiguousarray(image[::2, ::2]))


def _figure_width(image):
    background = image[0, 0, :3]
    columns = np.nonzero(np.any(np.any(image[..., :3] != background, axis=-1), axis=0))[0]
    return columns[-1] - columns[0] + 1


def test_a_frame_given_back_keeps_a_series_scale():
    first = zembra.Field("rl", 0.0).render(60, 60, view="front")
    assert isinstance(first, np.ndarray) and first.shape == (60, 60, 4)
    again = zembra.Field("rl", 0.0).render(60, 60, view="front", frame=first.frame)
    assert np.array_equal(again, first)
    later = zembra.Field("rl", 1.0).render(60, 60, view="front", frame=first.frame)
    own = zembra.Field("rl", 1.0).render(60, 60, view="front")
    assert later.frame == first.frame and own.frame != first.frame
    # Rob_let's word is wider than Robot: at Robot's scale it runs past the
    # picture's sides, while framed by its own bounds it fits.
    assert _figure_width(first) < _figure_width(own) < _figure_width(later) == 60


def test_animations_at_chosen_parameters_end_at_single_renders():
    frames = zembra.animate("cr", 3, 40, 32, view="front", path=[0.2, 0.8])
    assert frames.shape == (3, 32, 40, 4)
    assert frames.parameters == [(0.2,), (0.5,), (0.8,)]
    last = zembra.Field("cr", 0.8).render(40, 32, view="front", frame=frames.frame)
    assert np.array_equal(frames[-1], last)
    listed = zembra.Field("meta4", 0, 0).animate(at=[(0, 0), (1, 1)], width=20, height=20)
    assert listed.shape[0] == 2 and listed.parameters == [(0.0, 0.0), (1.0, 1.0)]


def test_slices_give_their_extent():
    plain = zembra.Field("robot").slice("z", 0.0, 40, 30)
    assert plain.shape == (30, 40, 4) and plain.axes == ("x", "y")
    left, right, bottom, top = plain.extent
    box = zembra.Field("robot").default_box
    assert bottom == pytest.approx(box.min[1]) and top == pytest.approx(box.max[1])
    assert (right - left) / 40 == pytest.approx((top - bottom) / 30)
    side = zembra.Field("robot").slice("x", 0.0, 40, 30, axes=True, colorbar=True)
    assert side.axes == ("z", "y") and side.extent[0] > side.extent[1]
    assert side.shape[0] > 30 and side.shape[1] > 40
