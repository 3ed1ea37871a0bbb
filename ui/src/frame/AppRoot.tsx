import { useCallback, useEffect, useLayoutEffect, useState } from "react";
import type { ConnectionStatus } from "../api/types";
import { OnboardingTour, pageTable } from "../pages";
import { useStore } from "../store/AppStore";
import { useAutoReconnect } from "../store/autoReconnect";
import { useConnectionLostNotice } from "../store/connectionLost";
import { useStatusPoll } from "../store/statusPoll";
import { createLookApplier } from "../styles/themes";
import { AppLayout } from "./AppLayout";
import { createDeepLinkHandler } from "./deepLinks";
import { ToastStack } from "./ToastStack";
import { useDeepLinks } from "./useDeepLinks";

export const statusPollPeriodMs = 5000;

/** The root: applies the look, runs the global behaviour and shows the page of the store. */
export function AppRoot() {
  const { state, dispatch, toast } = useStore();
  const { theme, style, animation } = state.settings;

  const [applyLook] = useState(createLookApplier);
  useLayoutEffect(() => applyLook(theme, style, animation));

  const onStatus = useCallback((status: ConnectionStatus) => dispatch({ type: "SET_STATUS", status }), [dispatch]);
  useStatusPoll(onStatus, statusPollPeriodMs);
  // Before auto-reconnect: the loss is told before the repair is announced.
  useConnectionLostNotice();
  useAutoReconnect();

  const [tourOpen, setTourOpen] = useState(false);
  useEffect(() => {
    if (!state.onboardingCompleted) setTourOpen(true);
  }, [state.onboardingCompleted]);
  const closeTour = useCallback(() => setTourOpen(false), []);

  // One handler, and so one set of handled links, for the whole run.
  const [handleDeepLink] = useState(() => createDeepLinkHandler({ dispatch, toast }));
  useDeepLinks(handleDeepLink);

  const Page = pageTable.get(state.page);
  return (
    <AppLayout>
      {Page ? <Page /> : null}
      <ToastStack />
      {tourOpen ? <OnboardingTour onComplete={closeTour} /> : null}
    </AppLayout>
  );
}
