import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MockSubscription } from "../../../mock/backend";
import { Modal } from "../../../src/components/Modal";
import { interfaceSettings } from "../../../src/config";
import { formatUpdatedAt, isFeatured } from "../../../src/pages/subscriptions/featured";
import { renderPage, settle, toastTexts } from "../helpers";

const source = { name: "Example", links: ["vless://id@nl.example.net:443#Amsterdam", "trojan://pw@de.example.net:443#Berlin"] };
const url = "https://sub.example.net/list";

function subscription(id: string, changes: Partial<MockSubscription> = {}): MockSubscription {
  return { id, name: `Sub ${id}`, url: `https://${id}.example.net/sub`, servers: [], updated_at: null, ...changes };
}

const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;
const openDialog = () => fireEvent.click(screen.getByRole("button", { name: "+ Add Subscription" }));
const dialog = () => document.querySelector(".modal-content");

afterEach(() => {
  interfaceSettings.featuredSubscriptionHost = "";
});

describe("adding a subscription", () => {
  it.each([
    ["trims the URL and the name", `  ${url}  `, "  Mine ", { url, name: "Mine" }],
    ["sends a blank name as null", url, "   ", { url, name: null }],
    ["sends no name as null", url, "", { url, name: null }],
  ])("%s", async (_what, typedUrl, typedName, sent) => {
    const app = await renderPage("subscriptions", { sources: { [url]: source } });
    openDialog();
    fireEvent.change(field("https://example.com/sub"), { target: { value: typedUrl } });
    fireEvent.change(field("My subscription"), { target: { value: typedName } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await settle();
    expect(app.backend.callsOf("add_subscription").map((call) => call.args)).toEqual([sent]);
    expect(toastTexts(app.store)).toEqual([["success", "Subscription added: 2 servers"]]);
    expect(dialog()).toBeNull();
    expect(app.store().state.servers.map((server) => server.name)).toEqual(["Alpha", "Beta", "Amsterdam", "Berlin"]);
    expect(document.querySelector(".sub-meta")?.textContent).toMatch(/^2 servers \| Updated: /);
    // A successful add empties the fields for the next opening.
    openDialog();
    expect([field("https://example.com/sub").value, field("My subscription").value]).toEqual(["", ""]);
  });

  it("refuses a blank URL without a call or a message", async () => {
    const app = await renderPage("subscriptions");
    openDialog();
    fireEvent.change(field("https://example.com/sub"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await settle();
    expect(app.backend.callsOf("add_subscription")).toEqual([]);
    expect(toastTexts(app.store)).toEqual([]);
    expect(dialog()).not.toBeNull();
  });

  it.each([
    ["the download fails", "add_subscription", "Failed to fetch subscription: error sending request for url (https://sub.example.net/list)", false],
    ["the reload of the list fails", "get_subscriptions", "list unavailable", true],
  ])("keeps the dialog and its fields when %s", async (_what, failing, message, serversAdded) => {
    const app = await renderPage("subscriptions", { sources: failing === "add_subscription" ? {} : { [url]: source } });
    if (failing === "get_subscriptions") app.backend.fail("get_subscriptions", message);
    openDialog();
    fireEvent.change(field("https://example.com/sub"), { target: { value: url } });
    fireEvent.change(field("My subscription"), { target: { value: "Mine" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await settle();
    expect(toastTexts(app.store)).toEqual([["error", message]]);
    expect(dialog()).not.toBeNull();
    expect([field("https://example.com/sub").value, field("My subscription").value]).toEqual([url, "Mine"]);
    expect(app.store().state.servers).toHaveLength(serversAdded ? 4 : 2);
    expect((screen.getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("disables the add button with a spinner while the add runs", async () => {
    const app = await renderPage("subscriptions", { sources: { [url]: source } });
    const held = app.backend.hold("add_subscription");
    openDialog();
    fireEvent.change(field("https://example.com/sub"), { target: { value: url } });
    const add = document.querySelector(".form-actions .btn-primary") as HTMLButtonElement;
    fireEvent.click(add);
    await settle();
    expect(add.disabled).toBe(true);
    expect(add.querySelector(".spinner")).not.toBeNull();
    held.release();
    await settle();
    expect(dialog()).toBeNull();
  });
});

describe("the add dialog", () => {
  it.each([
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["×", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the overlay", () => fireEvent.click(document.querySelector(".modal-overlay") as HTMLElement)],
  ])("closed by %s keeps the typed text for the rest of the visit only", async (_how, close) => {
    const app = await renderPage("subscriptions");
    openDialog();
    fireEvent.change(field("https://example.com/sub"), { target: { value: "https://typed.example/" } });
    close();
    expect(dialog()).toBeNull();
    openDialog();
    expect(field("https://example.com/sub").value).toBe("https://typed.example/");
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "home" }));
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "subscriptions" }));
    openDialog();
    expect(field("https://example.com/sub").value).toBe("");
  });

  it("does not submit on Enter", async () => {
    const user = userEvent.setup();
    const app = await renderPage("subscriptions", { sources: { [url]: source } });
    openDialog();
    await user.type(field("https://example.com/sub"), `${url}{Enter}`);
    await settle();
    expect(app.backend.callsOf("add_subscription")).toEqual([]);
  });
});

describe("Modal", () => {
  it("listens for Escape only while open, and clicks inside the panel do not close it", () => {
    const onClose = vi.fn();
    const view = render(
      <Modal open={false} onClose={onClose} title="T">
        <p>body</p>
      </Modal>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".modal-overlay")).toBeNull();
    view.rerender(
      <Modal open onClose={onClose} title="T">
        <p>body</p>
      </Modal>,
    );
    // Drawn into the body, outside the tree it was rendered in.
    expect(document.querySelector("body > .modal-overlay .modal-content .modal-header h3")?.textContent).toBe("T");
    fireEvent.click(screen.getByText("body"));
    fireEvent.keyDown(window, { key: "Enter" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    view.rerender(
      <Modal open={false} onClose={onClose} title="T">
        <p>body</p>
      </Modal>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the list", () => {
  it("shows the empty text and no list without subscriptions", async () => {
    await renderPage("subscriptions");
    expect(document.querySelector(".empty-list")?.textContent).toBe("No subscriptions yet. Add one to get started.");
    expect(document.querySelector(".sub-list")).toBeNull();
    expect(document.querySelector(".sub-header h2")?.textContent).toBe("Subscriptions");
  });

  it("shows counts, times and the featured mark", async () => {
    interfaceSettings.featuredSubscriptionHost = "partner.example";
    const servers = [{ id: "x1", name: "X", address: "x.example.net", port: 1, protocol: "vless" as const, latency_ms: null, subscription_id: "a" }];
    await renderPage("subscriptions", {
      state: {
        servers,
        subscriptions: [
          subscription("a", { updated_at: 0, url: "https://cdn.example.net/get?from=partner.example" }),
          subscription("b", { updated_at: 1_700_000_000 }),
          subscription("c", { url: "https://PARTNER.EXAMPLE/sub" }),
        ],
      },
    });
    const cards = [...document.querySelectorAll(".sub-card")];
    expect(cards.map((card) => card.className)).toEqual(["sub-card sub-featured", "sub-card", "sub-card"]);
    expect(cards.map((card) => card.querySelector(".sub-meta")?.textContent)).toEqual([
      "1 servers | Updated: Never",
      `0 servers | Updated: ${new Date(1_700_000_000_000).toLocaleString()}`,
      "0 servers | Updated: Never",
    ]);
    expect(cards[0]?.querySelector(".sub-name")?.textContent).toBe("FeaturedSub a");
    expect(cards[0]?.querySelector(".sub-featured-badge")?.textContent).toBe("Featured");
    expect(cards[1]?.querySelector(".sub-featured-badge")).toBeNull();
  });

  it.each([
    ["https://partner.example/sub", "partner.example", true],
    ["https://cdn.example/x?ref=partner.example", "partner.example", true],
    ["https://Partner.Example/sub", "partner.example", false],
    ["https://partner.example/sub", "", false],
    ["", "", false],
  ])("featured(%s, host %s) is %s", (subUrl, host, featured) => {
    expect(isFeatured(subUrl, host)).toBe(featured);
  });

  it.each([null, undefined, 0])("formats an update time of %s as Never", (value) => {
    expect(formatUpdatedAt(value)).toBe("Never");
  });
});

describe("update and delete", () => {
  const withSubscription = () => ({
    sources: { "https://a.example.net/sub": source },
    state: { subscriptions: [subscription("a"), subscription("b")] },
  });

  it("updates one card with its spinner, reloads both lists and reports the count", async () => {
    const app = await renderPage("subscriptions", withSubscription());
    const held = app.backend.hold("update_subscription");
    const [first, second] = [...document.querySelectorAll(".sub-card")];
    fireEvent.click(first?.querySelector(".btn-secondary") as HTMLElement);
    await settle();
    expect((first?.querySelector(".btn-secondary") as HTMLButtonElement).disabled).toBe(true);
    expect(first?.querySelector(".btn-secondary .spinner")).not.toBeNull();
    expect((second?.querySelector(".btn-secondary") as HTMLButtonElement).disabled).toBe(false);
    held.release();
    await settle();
    expect(toastTexts(app.store)).toEqual([["success", "Updated: 2 servers"]]);
    expect(app.store().state.servers.filter((server) => server.subscription_id === "a")).toHaveLength(2);
    expect(document.querySelector(".sub-card .sub-meta")?.textContent).toMatch(/^2 servers \| Updated: (?!Never)/);
    expect(first?.querySelector(".btn-secondary")?.textContent).toBe("Update");
  });

  it("reports a failed update and clears its marker", async () => {
    const app = await renderPage("subscriptions", withSubscription());
    fireEvent.click(document.querySelectorAll(".sub-card .btn-secondary")[1] as HTMLElement);
    await settle();
    expect(toastTexts(app.store)).toEqual([["error", "Failed to update subscription: error sending request for url (https://b.example.net/sub)"]]);
    expect((document.querySelectorAll(".sub-card .btn-secondary")[1] as HTMLButtonElement).disabled).toBe(false);
  });

  it("deletes without asking, with its spinner, and the subscription and its servers leave both lists", async () => {
    const app = await renderPage("subscriptions", withSubscription());
    fireEvent.click(document.querySelector(".sub-card .btn-secondary") as HTMLElement);
    await settle();
    const held = app.backend.hold("delete_subscription");
    const confirm = vi.spyOn(window, "confirm");
    fireEvent.click(document.querySelector(".sub-card .btn-danger") as HTMLElement);
    await settle();
    expect(document.querySelector(".sub-card .btn-danger .spinner")).not.toBeNull();
    held.release();
    await settle();
    expect(confirm).not.toHaveBeenCalled();
    expect(app.store().state.subscriptions.map((sub) => sub.id)).toEqual(["b"]);
    expect(app.store().state.servers.map((server) => server.name)).toEqual(["Alpha", "Beta"]);
    expect(toastTexts(app.store).at(-1)).toEqual(["info", "Subscription deleted"]);
    expect([...document.querySelectorAll(".sub-card")].map((card) => card.getAttribute("data-id"))).toEqual(["b"]);
  });

  it("reports a failed delete", async () => {
    const app = await renderPage("subscriptions", withSubscription());
    app.backend.fail("delete_subscription", "Subscription not found");
    fireEvent.click(document.querySelector(".sub-card .btn-danger") as HTMLElement);
    await settle();
    expect(toastTexts(app.store)).toEqual([["error", "Subscription not found"]]);
    expect(app.store().state.subscriptions).toHaveLength(2);
  });
});
