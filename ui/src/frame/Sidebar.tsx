import { useStore } from "../store/AppStore";
import { translate } from "../texts/translate";
import { navigationEntries } from "./navigation";

export function Sidebar() {
  const { state, dispatch } = useStore();
  const { page, connected } = state;
  void state.langTick; // texts are looked up at render time; a language change bumps this
  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <div className="brand-icon">V</div>
        <span className="brand-text">Vorna</span>
      </div>
      <nav className="sidebar-nav">
        {navigationEntries.map(({ id, textKey, Icon }) => (
          <button
            key={id}
            type="button"
            className={id === page ? "nav-item active" : "nav-item"}
            onClick={() => dispatch({ type: "SET_PAGE", page: id })}
          >
            <span className="nav-icon">
              <Icon size={18} />
            </span>
            <span className="nav-label">{translate(textKey)}</span>
          </button>
        ))}
      </nav>
      <div className="sidebar-footer">
        <div className={connected ? "status-indicator on" : "status-indicator off"} />
        <span className="sidebar-status">{translate(connected ? "status.connected" : "status.disconnected")}</span>
      </div>
    </aside>
  );
}
