import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./frame/AppRoot";
import { AppStore } from "./store/AppStore";
import "./styles/index.css";

const container = document.getElementById("root");
if (container === null) throw new Error("the page has no element with the id root");
createRoot(container).render(
  <StrictMode>
    <AppStore>
      <AppRoot />
    </AppStore>
  </StrictMode>,
);
