-- After trellion-scan store init, as trellion_admin (or a superuser), in the database trellion.
-- Sensors read and write rows; the identity columns' sequences need no grant of their own.
GRANT SELECT ON trellion.trellion_schema TO trellion_sensor, trellion_report;
GRANT SELECT, INSERT, UPDATE, DELETE
    ON trellion.networks, trellion.devices, trellion.sweeps, trellion.sightings,
       trellion.sighting_days, trellion.events
    TO trellion_sensor;
GRANT SELECT
    ON trellion.networks, trellion.devices, trellion.sweeps, trellion.sightings,
       trellion.sighting_days, trellion.events
    TO trellion_report;
