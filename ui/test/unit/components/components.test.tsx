import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Button } from "../../../src/components/Button";
import { Sparkline } from "../../../src/components/Sparkline";

const svgOf = (view: ReturnType<typeof render>) => view.container.querySelector("svg") as SVGSVGElement;

describe("Sparkline", () => {
  it("draws the fixture: oldest left, newest right, the largest at the top inset, filled below", () => {
    const view = render(<Sparkline data={[0, 50, 100, 25]} width={100} height={28} color="red" />);
    const svg = svgOf(view);
    expect([svg.getAttribute("class"), svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["sparkline", "100", "28"]);
    const points = "1.0,27.0 33.7,14.0 66.3,1.0 99.0,20.5";
    const polygon = svg.querySelector("polygon") as SVGPolygonElement;
    expect(polygon.getAttribute("points")).toBe(`1,27 ${points} 99,27`);
    expect([polygon.getAttribute("fill"), polygon.getAttribute("fill-opacity")]).toEqual(["red", "0.12"]);
    const line = svg.querySelector("polyline") as SVGPolylineElement;
    expect(line.getAttribute("points")).toBe(points);
    expect([line.getAttribute("fill"), line.getAttribute("stroke"), line.getAttribute("stroke-width"), line.getAttribute("stroke-linecap")]).toEqual([
      "none",
      "red",
      "1.5",
      "round",
    ]);
  });

  it.each([
    ["all zeros lie flat along the bottom (max counts as at least 1)", [0, 0, 0], "1.0,31.0 60.0,31.0 119.0,31.0"],
    ["values below 1 are drawn against 1", [0.5, 0], "1.0,16.0 119.0,31.0"],
  ])("%s", (_name, data, points) => {
    expect(svgOf(render(<Sparkline data={data} />)).querySelector("polyline")?.getAttribute("points")).toBe(points);
  });

  it.each([[[]], [[42]]])("with %j draws an empty box of its size", (data) => {
    const svg = svgOf(render(<Sparkline data={data} width={400} height={60} />));
    expect([svg.childElementCount, svg.getAttribute("width"), svg.getAttribute("height")]).toEqual([0, "400", "60"]);
  });
});

describe("Button", () => {
  it.each([
    [{}, "btn btn-primary btn-md"],
    [{ variant: "danger", size: "sm" }, "btn btn-danger btn-sm"],
    [{ variant: "ghost", className: "extra one" }, "btn btn-ghost btn-md extra one"],
  ] as const)("%j has the classes %s", (props, classes) => {
    const view = render(<Button {...props}>Go</Button>);
    expect(view.container.querySelector("button")?.className).toBe(classes);
  });

  it("passes its other attributes and content through", () => {
    let clicks = 0;
    const view = render(
      <Button title="Hint" onClick={() => (clicks += 1)}>
        <b>Go</b>
      </Button>,
    );
    const button = view.container.querySelector("button") as HTMLButtonElement;
    expect([button.disabled, button.title, button.innerHTML]).toEqual([false, "Hint", "<b>Go</b>"]);
    button.click();
    expect(clicks).toBe(1);
    view.rerender(
      <Button disabled title="Hint" onClick={() => (clicks += 1)}>
        Go
      </Button>,
    );
    button.click();
    expect([button.disabled, clicks]).toEqual([true, 1]);
  });
});
